import { describe, expect, it, vi } from 'vitest';

import { liveSession, sessionRow, snapshotOf } from '../testing/session-rows';
import { settle, store, useStoreHarness } from '../testing/store-harness';
import type { SessionRecord } from '../types/records';
import { useAppStore } from './app-store';

const backend = useStoreHarness();
const toastTexts = () => store().toasts.map((t) => [t.title, t.body]);

describe('toasts', () => {
  it.each<[string, () => Promise<void> | void, string[][]]>([
    [
      'archiving names the key and the title',
      async () => {
        backend().answer('toggle_archive', sessionRow({ id: 's-1', key: 'DRAVO-3', title: 'Вход', tab: 'archived' }));
        await store().toggleArchive('s-1');
      },
      [['Архивировано', 'DRAVO-3 · Вход']],
    ],
    [
      'archiving a session without key shows a dash',
      async () => {
        backend().answer('toggle_archive', sessionRow({ id: 's-1', key: '', title: 'Вход', tab: 'archived' }));
        await store().toggleArchive('s-1');
      },
      [['Архивировано', '— · Вход']],
    ],
    [
      'taking a session out of the archive shows none',
      async () => {
        backend().answer('toggle_archive', sessionRow({ id: 's-1', tab: 'sessions' }));
        await store().toggleArchive('s-1');
      },
      [],
    ],
    [
      'deleting names the key and the title',
      async () => {
        backend().answer('delete_session', null);
        await store().deleteSession('s-1');
      },
      [['Удалено', 'DRAVO-1 · Первая']],
    ],
    [
      'deleting an unknown session shows none',
      async () => {
        backend().answer('delete_session', null);
        await store().deleteSession('lm-plan-1760000000000');
      },
      [],
    ],
    ['pushToast keeps the order of arrival', () => { store().pushToast('a', '1'); store().pushToast('b', '2'); }, [['a', '1'], ['b', '2']]],
  ])('%s', async (_name, act, expected) => {
    useAppStore.setState({ rows: [sessionRow({ id: 's-1', key: 'DRAVO-1', title: 'Первая' })] });
    await act();
    expect(toastTexts()).toEqual(expected);
  });

  it('numbers toasts from 1 and lets each go after 3200 ms or when dismissed', async () => {
    store().pushToast('a', '');
    await vi.advanceTimersByTimeAsync(1000);
    store().pushToast('b', '');
    store().pushToast('c', '');
    expect(store().toasts.map((t) => t.id)).toEqual([1, 2, 3]);
    store().dismissToast(3);
    await vi.advanceTimersByTimeAsync(2199);
    expect(store().toasts.map((t) => t.id)).toEqual([1, 2]);
    await vi.advanceTimersByTimeAsync(1);
    expect(store().toasts.map((t) => t.id)).toEqual([2]);
    await vi.advanceTimersByTimeAsync(1000);
    expect(store().toasts).toEqual([]);
  });
});

describe('jumpToWaiting', () => {
  const rows = ['s-1', 's-2', 's-3', 's-4', 's-5'].map((id) => sessionRow({ id, status_word: 'paused' }));

  it('walks round the waiting sessions in row order, closing the modal and the overlay', () => {
    useAppStore.setState({
      rows: rows.map((row) => (row.id === 's-4' ? { ...row, status_word: 'ready_for_input' } : row)),
      live: snapshotOf([
        liveSession('s-5', { status_word: 'waiting_approval' }),
        liveSession('s-2', { status_word: 'ready_for_input' }),
        liveSession('s-1:web', { status_word: 'waiting_approval' }),
      ]),
    });
    const opened: string[] = [];
    for (let i = 0; i < 4; i += 1) {
      useAppStore.setState({ modal: { kind: 'settings' }, overlay: 'shortcuts' });
      store().jumpToWaiting();
      const { view, modal, overlay } = store();
      expect({ modal, overlay }).toEqual({ modal: null, overlay: null });
      if (view.kind === 'session') opened.push(view.id);
    }
    expect(opened).toEqual(['s-2', 's-4', 's-5', 's-2']);
  });

  it('with no session waiting changes nothing', () => {
    useAppStore.setState({ rows, modal: { kind: 'create' }, overlay: 'shortcuts' });
    store().jumpToWaiting();
    expect(store()).toMatchObject({ view: { kind: 'home' }, modal: { kind: 'create' }, overlay: 'shortcuts' });
  });

  it('waitingCount counts archived rows too', () => {
    useAppStore.setState({
      rows: [
        sessionRow({ id: 'a', status_word: 'waiting_approval', tab: 'archived' }),
        sessionRow({ id: 'b', status_word: 'paused' }),
        sessionRow({ id: 'c', status_word: 'executing' }),
      ],
      live: snapshotOf([liveSession('b', { status_word: 'ready_for_input' })]),
    });
    expect(store().waitingCount()).toBe(2);
  });
});

describe('session actions', () => {
  const first = sessionRow({ id: 's-1', key: 'DRAVO-1' });
  const second = sessionRow({ id: 's-2' });

  it('deleteSession drops the row, its feed and its pending requests, closes the modal and goes home', async () => {
    backend().answer('delete_session', null);
    const pending = (request_id: string, session_key: string) => ({ request_id, session_key, prompt: 'p', seq: 1 });
    useAppStore.setState({
      rows: [first, second],
      feeds: { 's-1': [], 's-2': [] },
      live: snapshotOf([], { pending: [pending('a', 's-1'), pending('b', 's-1:web'), pending('c', 's-10'), pending('d', 's-2')] }),
      view: { kind: 'session', id: 's-1' },
      modal: { kind: 'confirm-delete', id: 's-1' },
      cursorIdx: 0,
    });
    await store().deleteSession('s-1');
    expect(store()).toMatchObject({ rows: [second], feeds: { 's-2': [] }, view: { kind: 'home' }, modal: null, cursorIdx: 0 });
    expect(store().live?.pending.map((p) => p.request_id)).toEqual(['c', 'd']);
    expect(backend().callsOf('delete_session').map((c) => c.args)).toEqual([{ id: 's-1' }]);
  });

  it('deleteSession moves the cursor up one row', async () => {
    backend().answer('delete_session', null);
    useAppStore.setState({ rows: [first, second], cursorIdx: 1 });
    await store().deleteSession('s-2');
    expect(store().cursorIdx).toBe(0);
  });

  it.each<[string, string, () => Promise<void>]>([
    ['delete_session', 'session is running', () => store().deleteSession('s-1')],
    ['toggle_archive', 'database is locked', () => store().toggleArchive('s-1')],
    ['rename_session', 'database is locked', () => store().commitRename('s-1', 'Новое')],
    [
      'create_draft',
      'workdir does not exist',
      () => store().createDraft('T', 'Adhoc', '', [], '/nope', 'task'),
    ],
  ])('a failed %s fails the action and changes nothing', async (cmd, error, act) => {
    backend().fail(cmd, error);
    const before = { rows: [first, second], modal: { kind: 'create' as const }, editingId: 's-1', view: { kind: 'session' as const, id: 's-1' } };
    useAppStore.setState(before);
    await expect(act()).rejects.toBe(error);
    expect(store()).toMatchObject(before);
    expect(store().toasts).toEqual([]);
  });

  it('toggleArchive replaces the row with the answer, and a null answer changes nothing', async () => {
    useAppStore.setState({ rows: [first, second] });
    backend().answer('toggle_archive', null);
    await store().toggleArchive('s-1');
    expect(store().rows).toEqual([first, second]);
    const archived: SessionRecord = { ...first, tab: 'archived', status_word: 'archived' };
    backend().answer('toggle_archive', archived);
    await store().toggleArchive('s-1');
    expect(store().rows).toEqual([archived, second]);
  });

  it('createDraft puts the new session first, closes the wizard and opens it', async () => {
    const draft = sessionRow({ id: 's-new', tab: 'drafts', status_word: 'draft' });
    backend().answer('create_draft', draft);
    useAppStore.setState({ rows: [first], modal: { kind: 'create' } });
    await store().createDraft('Новая', 'Issue', 'DRAVO-8', ['selvo'], '~/src', 'research');
    expect(store()).toMatchObject({ rows: [draft, first], modal: null, view: { kind: 'session', id: 's-new' } });
    expect(backend().callsOf('create_draft')[0]?.args).toEqual({
      title: 'Новая', kind: 'Issue', key: 'DRAVO-8', repos: ['selvo'], workdir: '~/src', sessionType: 'research',
    });
  });

  it('commitRename sets the title and ends the rename', async () => {
    backend().answer('rename_session', null);
    useAppStore.setState({ rows: [first, second], editingId: 's-2' });
    await store().commitRename('s-2', 'Иначе');
    expect(store().rows[1]?.title).toBe('Иначе');
    expect(store().editingId).toBeNull();
  });

  it('setDefaultWorkdir stores the folder in ui.json and survives a failed write', async () => {
    store().setDefaultWorkdir('~/work');
    await settle();
    expect(backend().store.get('defaultWorkdir')).toBe('~/work');
    backend().fail('plugin:store|set', 'disk full');
    store().setDefaultWorkdir('~/other');
    await settle();
    expect(store().defaultWorkdir).toBe('~/other');
  });
});
