import { describe, expect, it, vi } from 'vitest';

import { SNAPSHOT_EVENT, STREAM_EVENT } from '../lib/events';
import type { FakeBackend } from '../testing/fake-backend';
import { liveSession, sessionRow, snapshotOf } from '../testing/session-rows';
import { APP_VERSION, START_MS, deferred, settle, store, useStoreHarness } from '../testing/store-harness';
import { assistant, text } from '../testing/stream-records';
import type { ViewDef } from '../types/records';

const backend = useStoreHarness();

const view = (id: string, filters = '[]'): ViewDef => ({ id, name: id, description: '', filters, position: 1 });
const snapshot = snapshotOf([liveSession('s-1', { status_word: 'waiting_approval' })]);
const rows = [sessionRow({ id: 's-1', key: 'DRAVO-1' }), sessionRow({ id: 's-2', key: 'DRAVO-2', tab: 'archived' })];

async function startUp() {
  await store().init();
  await settle();
}

describe('start-up', () => {
  it('loads everything, with the program version from the shell, not core_version', async () => {
    const b = backend();
    b.answer('list_sessions', rows);
    b.answer('snapshot_now', snapshot);
    b.answer('list_views', [view('v-1'), view('v-2')]);
    b.store.set('activeViewId', 'v-2');
    b.store.set('defaultWorkdir', '~/src');
    await startUp();
    expect(store()).toMatchObject({
      rows,
      live: snapshot,
      version: APP_VERSION,
      views: [view('v-1'), view('v-2')],
      activeViewId: 'v-2',
      defaultWorkdir: '~/src',
      connected: true,
    });
    expect(b.callsOf('core_version')).toEqual([]);
  });

  it('asks for the six loads at once and waits for all before the display and the Linear names', async () => {
    const b = backend();
    const sessions = deferred<unknown>();
    b.handle('list_sessions', () => sessions.promise);
    const started = store().init();
    await settle();
    const asked = () => b.calls.map((call) => (call.cmd === 'plugin:store|get' ? `get ${String(call.args.key)}` : call.cmd));
    expect(asked().filter((cmd) => cmd !== 'plugin:store|load')).toEqual([
      'list_sessions',
      'snapshot_now',
      'plugin:app|version',
      'list_views',
      'get activeViewId',
      'get defaultWorkdir',
    ]);
    sessions.resolve(rows);
    await started;
    await settle();
    expect(asked().slice(-2)).toEqual(['get_view_display', 'linear_tree']);
    expect(b.callsOf('get_view_display')[0]?.args).toEqual({ viewId: 'all' });
  });

  it.each<[string, (b: FakeBackend) => void, Record<string, unknown>]>([
    ['a failed snapshot_now leaves it not connected', (b) => b.fail('snapshot_now', 'channel closed'), { live: null, connected: false }],
    ['a failed version query shows "n/a"', (b) => b.fail('plugin:app|version', 'not allowed'), { version: 'n/a' }],
    ['failed views give none, and the stored view is then unknown', (b) => b.fail('list_views', 'db locked'), { views: [], activeViewId: 'all' }],
    ['an unreadable ui.json reads as absent', (b) => b.fail('plugin:store|get', 'store: not an object'), { activeViewId: 'all', defaultWorkdir: '' }],
    ['a stored view that was deleted starts on "all"', (b) => b.store.set('activeViewId', 'v-gone'), { activeViewId: 'all' }],
    ['a stored "archived" is kept', (b) => b.store.set('activeViewId', 'archived'), { activeViewId: 'archived' }],
    ['a fresh install starts on "all" with the home folder', (b) => b.store.clear(), { activeViewId: 'all', defaultWorkdir: '' }],
  ])('%s', async (_name, arrange, expected) => {
    const b = backend();
    b.answer('list_sessions', rows);
    b.store.set('activeViewId', 'v-1');
    b.answer('list_views', [view('v-1')]);
    arrange(b);
    await startUp();
    expect(store()).toMatchObject({ rows, ...expected });
  });

  it('without the sessions stores nothing and subscribes to nothing, but the clock runs', async () => {
    const b = backend();
    b.fail('list_sessions', 'no such table: sessions');
    b.answer('snapshot_now', snapshot);
    await startUp();
    expect(store()).toMatchObject({ rows: [], live: null, version: '…', connected: true });
    b.emit(SNAPSHOT_EVENT, snapshot);
    b.emit(STREAM_EVENT, { seq: 1, session_key: 's-1', event: assistant(text('hi')) });
    expect(store().live).toBeNull();
    expect(store().feeds).toEqual({});
    expect(b.callsOf('get_view_display')).toEqual([]);
    await vi.advanceTimersByTimeAsync(1000);
    expect(store().now).toBe(START_MS + 1000);
  });

  it('subscribes to snapshots and stream events; a second start-up keeps one clock and single events', async () => {
    const b = backend();
    b.answer('list_sessions', rows);
    await startUp();
    await startUp();
    expect(vi.getTimerCount()).toBe(1);
    b.emit(SNAPSHOT_EVENT, snapshot);
    const record = { seq: 5, session_key: 's-1', event: { kind: 'gate-resolved', tool_use_id: 't', decision: 'approve', message: '', auto: true } };
    b.emit(STREAM_EVENT, record);
    expect(store().live).toEqual(snapshot);
    expect(store().feeds['s-1']).toEqual([record]);
    expect(store().toasts).toHaveLength(1);
  });

  it('offers the Linear tree names deduplicated in code-unit order; a failure leaves none', async () => {
    const node = (kind: string, name: string, children: unknown[] = []) => ({ kind, id: name, key: '', name, free: null, children });
    backend().answer('linear_tree', [
      node('init', 'Вход', [node('proj', 'web'), node('proj', 'API'), node('issue', 'DRAVO-1')]),
      node('init', 'Billing', [node('proj', 'web')]),
      node('proj', 'Zeta'),
      node('issue', 'stray'),
    ]);
    await startUp();
    expect(store().linearValues).toEqual({ initiative: ['Billing', 'Вход'], project: ['API', 'Zeta', 'web'] });
  });

  it('retargets every free session outside the archive, each once', async () => {
    const b = backend();
    b.answer('list_sessions', [
      sessionRow({ id: 's-free', title: 'Починить вход', key: '' }),
      sessionRow({ id: 's-issue', key: 'DRAVO-3' }),
      sessionRow({ id: 's-arch', key: '', tab: 'archived' }),
    ]);
    b.handle('session_events', ({ sessionKey }) =>
      sessionKey === 's-free' ? [{ seq: 1, session_key: 's-free', event: assistant(text('Работаю над DRAVO-77, см. DRAVO-77')) }] : [],
    );
    b.answer('linear_lookup_issue', { kind: 'issue', id: 'i', key: 'DRAVO-77', name: 'Вход по SSO', free: null, children: [] });
    await startUp();
    expect(b.callsOf('session_events').map((call) => call.args.sessionKey)).toEqual(['s-free']);
    expect(b.callsOf('set_session_target').map((call) => call.args)).toEqual([
      { id: 's-free', title: 'DRAVO-77 · Вход по SSO', key: 'DRAVO-77', kind: 'Issue' },
    ]);
    expect(store().rows[0]).toMatchObject({ title: 'DRAVO-77 · Вход по SSO', key: 'DRAVO-77', kind: 'Issue' });
    expect(store().toasts.map((t) => [t.title, t.body])).toEqual([
      ['Сессия переименована', 'Починить вход → DRAVO-77 · Вход по SSO'],
    ]);
    // The loaded events were only read, not kept as the session's feed.
    expect(store().feeds).toEqual({});
  });
});
