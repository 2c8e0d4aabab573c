import { describe, expect, it } from 'vitest';

import { STREAM_EVENT } from '../lib/events';
import { liveSession, sessionRow, snapshotOf } from '../testing/session-rows';
import { START_MS, deferred, settle, store, useStoreHarness } from '../testing/store-harness';
import { assistant, resolved, text, thinking, toolUse } from '../testing/stream-records';
import type { StreamEventRecord } from '../types/records';
import { activityLabel } from './activity-label';
import { useAppStore } from './app-store';

const backend = useStoreHarness();

const record = (seq: number, session_key: string, event: unknown) => ({ seq, session_key, event }) as StreamEventRecord;
const seqs = (id: string) => store().feeds[id]?.map((r) => r.seq);
const result = { kind: 'result', session_id: 'c', subtype: 'success', is_error: false, raw: {} };

describe('activityLabel', () => {
  it.each<[string, unknown, string | null]>([
    ['thinking', assistant(thinking('…')), 'размышляет…'],
    ['a question', assistant(toolUse('q', 'AskUserQuestion', {})), 'вопрос оператору'],
    ['TodoWrite', assistant(toolUse('t', 'TodoWrite', { todos: [] })), 'планирует'],
    ['a Task tool', assistant(toolUse('t', 'TaskUpdate', { taskId: '1' })), 'планирует'],
    ['a tool with its summary', assistant(toolUse('b', 'Bash', { command: 'make test' })), 'Bash make test'],
    ['a tool without input', assistant({ type: 'tool_use', id: 'x', name: 'Read' }), 'Read'],
    ['a tool without a text name', assistant({ type: 'tool_use', name: 5, input: { query: 'q' } }), 'tool q'],
    ['thinking, then a tool: the tool', assistant(thinking('…'), toolUse('b', 'Bash', { command: 'ls' }), text('done')), 'Bash ls'],
    ['text alone', assistant(text('Готово')), null],
    ['a user message', { kind: 'user', message: { content: [thinking('x')] } }, null],
    ['content that is not a list', { kind: 'assistant', message: { content: 'x' } }, null],
    ['no event', null, null],
  ])('%s', (_name, event, expected) => {
    expect(activityLabel(event)).toBe(expected);
  });
});

describe('appendFeedEvents', () => {
  it('takes a batch in one store update, each seq once, leaving the earlier feed as it was', () => {
    store().appendFeedEvents([record(2, 's-1', assistant(text('a')))]);
    const before = store().feeds['s-1'];
    let updates = 0;
    const stop = useAppStore.subscribe(() => (updates += 1));
    store().appendFeedEvents([
      record(5, 's-1', assistant(text('b'))),
      record(3, 's-1:web', assistant(text('c'))),
      record(5, 's-1', assistant(text('b again'))),
      record(4, 's-2', assistant(toolUse('x', 'Bash', { command: 'ls' }))),
      record(2, 's-1', assistant(text('a again'))),
      { seq: 'x', session_key: 's-1' } as unknown as StreamEventRecord,
      record(6, 's-1', result),
    ]);
    stop();
    expect(updates).toBe(1);
    expect(seqs('s-1')).toEqual([2, 3, 5, 6]);
    expect(seqs('s-2')).toEqual([4]);
    expect(before?.map((r) => r.seq)).toEqual([2]);
    expect(store().liveActivity).toEqual({ 's-2': 'Bash ls' });
  });

  it('changes nothing for a batch of records it already holds', () => {
    store().appendFeedEvents([record(1, 's-1', assistant(text('a')))]);
    const feeds = store().feeds;
    store().appendFeedEvents([record(1, 's-1', assistant(text('a')))]);
    expect(store().feeds).toBe(feeds);
  });
});

describe('appendFeedEvents, a record at a time', () => {
  it('adds the same event once and toasts once', () => {
    const gateResolved = record(4, 's-1:web', resolved('t-1', 'approve', '', true));
    store().appendFeedEvents([gateResolved]);
    store().appendFeedEvents([gateResolved]);
    expect(store().feeds).toEqual({ 's-1': [gateResolved] });
    expect(store().toasts.map((t) => [t.title, t.body])).toEqual([['auto · approve', 's-1:web · гейт разрешён автономией all']]);
  });

  it('files sub-session events under their session, ascending by seq', () => {
    store().appendFeedEvents([record(7, 's-1', assistant(text('a')))]);
    store().appendFeedEvents([record(3, 's-1:api:extra', assistant(text('b')))]);
    store().appendFeedEvents([record(5, 's-10', assistant(text('c')))]);
    store().appendFeedEvents([record(9, 's-1:web', assistant(text('d')))]);
    expect(seqs('s-1')).toEqual([3, 7, 9]);
    expect(seqs('s-10')).toEqual([5]);
  });

  it('labels the activity with the last telling block, keeps the label on text, drops it at the result', () => {
    store().appendFeedEvents([record(1, 's-1:web', assistant(thinking('…'), toolUse('b', 'Bash', { command: 'ls' })))]);
    expect(store().liveActivity).toEqual({ 's-1': 'Bash ls' });
    const before = store().liveActivity;
    store().appendFeedEvents([record(2, 's-1', assistant(text('ok')))]);
    store().appendFeedEvents([record(3, 's-1', assistant(toolUse('c', 'Bash', { command: 'ls' })))]);
    expect(store().liveActivity).toBe(before);
    store().appendFeedEvents([record(4, 's-1', result)]);
    expect(store().liveActivity).toEqual({});
  });

  it('a result starts the retargeting of its session', async () => {
    useAppStore.setState({ rows: [sessionRow({ id: 's-1', title: 'Свободная', key: '' })] });
    store().appendFeedEvents([record(1, 's-1', assistant(text('DRAVO-12 готов')))]);
    await settle();
    expect(backend().callsOf('set_session_target')).toEqual([]);
    store().appendFeedEvents([record(2, 's-1', result)]);
    await settle();
    expect(backend().callsOf('set_session_target').map((c) => c.args)).toEqual([
      { id: 's-1', title: 'DRAVO-12', key: 'DRAVO-12', kind: 'Issue' },
    ]);
    expect(store().rows[0]).toMatchObject({ title: 'DRAVO-12', key: 'DRAVO-12', kind: 'Issue' });
    // At most once per session: a later result changes nothing.
    store().appendFeedEvents([record(3, 's-1', assistant(text('теперь DRAVO-99')))]);
    store().appendFeedEvents([record(4, 's-1', result)]);
    await settle();
    expect(backend().callsOf('set_session_target')).toHaveLength(1);
  });

  it('retargets once when the start-up, a feed load and a result run for one session at once', async () => {
    const b = backend();
    b.answer('list_sessions', [sessionRow({ id: 's-1', title: 'Свободная', key: '' })]);
    const history = deferred<StreamEventRecord[]>();
    b.handle('session_events', () => history.promise);
    const starting = store().init();
    const loading = store().loadFeed('s-1');
    await settle();
    store().appendFeedEvents([record(3, 's-1', result)]);
    history.resolve([record(1, 's-1', assistant(text('DRAVO-12 и DRAVO-12')))]);
    await Promise.all([starting, loading]);
    await settle();
    expect(b.callsOf('set_session_target')).toHaveLength(1);
    expect(store().toasts.filter((t) => t.title === 'Сессия переименована')).toHaveLength(1);
  });

  it('passes over records it cannot file', () => {
    for (const bad of [null, { seq: '1', session_key: 's-1' }, { seq: 1 }, 'x']) {
      store().appendFeedEvents([bad as never]);
    }
    store().appendFeedEvents([record(2, 's-1', null)]);
    expect(store().feeds).toEqual({ 's-1': [record(2, 's-1', null)] });
  });
});

describe('loadFeed', () => {
  it('replaces the feed with the history and marks its last seq as loaded', async () => {
    store().appendFeedEvents([record(99, 's-1', assistant(text('old')))]);
    backend().answer('session_events', [record(1, 's-1', assistant(text('a'))), record(4, 's-1:web', assistant(text('b')))]);
    await store().loadFeed('s-1');
    expect(seqs('s-1')).toEqual([1, 4]);
    expect(store().hydratedSeq).toEqual({ 's-1': 4 });
  });

  it('a failed history gives an empty feed loaded up to 0', async () => {
    backend().fail('session_events', 'database is locked');
    await store().loadFeed('s-1');
    expect(store().feeds).toEqual({ 's-1': [] });
    expect(store().hydratedSeq).toEqual({ 's-1': 0 });
  });

  it('keeps an event stored while the history is on its way, once, and stops listening after', async () => {
    const b = backend();
    const history = deferred<StreamEventRecord[]>();
    b.handle('session_events', () => history.promise);
    const loading = store().loadFeed('s-1');
    await settle();
    const gate = record(6, 's-1:web', { kind: 'gate', tool_use_id: 't', tool: 'Bash', cmd: 'rm', input: {} });
    b.emit(STREAM_EVENT, record(5, 's-1', assistant(text('в истории тоже'))));
    b.emit(STREAM_EVENT, gate);
    b.emit(STREAM_EVENT, record(7, 's-2', assistant(text('чужое'))));
    history.resolve([record(2, 's-1', assistant(text('a'))), record(5, 's-1', assistant(text('в истории тоже')))]);
    await loading;
    expect(seqs('s-1')).toEqual([2, 5, 6]);
    expect(store().feeds['s-1']?.at(-1)).toEqual(gate);
    expect(store().hydratedSeq['s-1']).toBe(5);
    expect(store().feeds['s-2']).toBeUndefined();
    b.emit(STREAM_EVENT, record(8, 's-1', assistant(text('later'))));
    expect(seqs('s-1')).toEqual([2, 5, 6]);
  });

  it('merges with the events the live subscription appended meanwhile', async () => {
    const b = backend();
    await store().init();
    await settle();
    const history = deferred<StreamEventRecord[]>();
    b.handle('session_events', () => history.promise);
    const loading = store().loadFeed('s-1');
    await settle();
    b.emit(STREAM_EVENT, record(11, 's-1', assistant(text('live'))));
    history.resolve([record(10, 's-1', assistant(text('stored')))]);
    await loading;
    expect(seqs('s-1')).toEqual([10, 11]);
    b.emit(STREAM_EVENT, record(11, 's-1', assistant(text('live'))));
    b.emit(STREAM_EVENT, record(12, 's-1', assistant(text('next'))));
    expect(seqs('s-1')).toEqual([10, 11, 12]);
  });

  it('starts the retargeting of the session', async () => {
    useAppStore.setState({ rows: [sessionRow({ id: 's-1', key: '' })] });
    backend().answer('session_events', [record(1, 's-1', assistant(text('DRAVO-5')))]);
    await store().loadFeed('s-1');
    await settle();
    expect(store().rows[0]?.key).toBe('DRAVO-5');
  });
});

describe('applySnapshot', () => {
  it('keeps run start times of running sessions and labels only of live keys', () => {
    useAppStore.setState({
      runStartedAt: { 's-held': 111, 's-done': 222, 's-gone': 333 },
      liveActivity: { 's-held': 'Bash ls', 's-done': 'Read', 's-gone': 'Grep', 's-ready': 'x' },
      dismissedGates: ['r-1', 'r-2'],
      connected: false,
    });
    const snapshot = snapshotOf(
      [
        liveSession('s-new', { status_word: 'executing', started_at: 500 }),
        liveSession('s-held', { status_word: 'waiting_approval', started_at: null }),
        liveSession('s-fresh', { status_word: 'executing', started_at: null }),
        liveSession('s-done', { status_word: 'completed', started_at: 100 }),
        liveSession('s-ready', { status_word: 'ready_for_input' }),
      ],
      { pending: [{ request_id: 'r-2', session_key: 's-held', prompt: 'Bash', seq: 3 }] },
    );
    store().applySnapshot(snapshot);
    expect(store()).toMatchObject({
      live: snapshot,
      runStartedAt: { 's-new': 500, 's-held': 111, 's-fresh': START_MS },
      liveActivity: { 's-held': 'Bash ls' },
      dismissedGates: ['r-2'],
      connected: true,
    });
  });
});
