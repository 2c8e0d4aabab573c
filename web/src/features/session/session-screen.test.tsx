import { act, screen, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';

import { linearUrl } from '../../lib/linear-url';
import { useAppStore } from '../../store/app-store';
import { emitSnapshot, renderApp, store, useAppHarness } from '../../testing/app-harness';
import { liveSession, sessionRow, snapshotOf } from '../../testing/session-rows';
import { deferred } from '../../testing/store-harness';
import { assistant, gate, text, toolUse, user } from '../../testing/stream-records';
import type { StreamEventRecord } from '../../types/records';
import { CONTINUE_REASK_PROMPT } from './session-state';

const backend = useAppHarness();

const originalScrollIntoView = Element.prototype.scrollIntoView;

afterEach(() => {
  vi.restoreAllMocks();
  Element.prototype.scrollIntoView = originalScrollIntoView;
});

const open = (id: string) => act(() => store().openSession(id));
const record = (seq: number, event: unknown, sessionKey = 's-1') => ({ seq, session_key: sessionKey, event }) as StreamEventRecord;
const keyDown = (key: string, init: KeyboardEventInit = {}) =>
  act(() => {
    document.body.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true, ...init }));
  });
const selectedIds = () => [...document.querySelectorAll('.feed-row.sel')].map((row) => row.getAttribute('data-feed-id'));
const settle = () => act(() => new Promise((resolve) => setTimeout(resolve, 0)));

describe('the session screen', () => {
  it('shows only the not-found card for an unknown id, whose button opens the wizard', async () => {
    const { user } = await renderApp(backend(), { rows: [sessionRow({ id: 's-1' })] });
    open('s-gone');
    expect(screen.getByText('Выбери сессию или начни новую')).toBeTruthy();
    expect(screen.getByText('Сессия не найдена — возможно, удалена.')).toBeTruthy();
    expect(document.querySelector('.chat-head, [data-composer]')).toBeNull();
    await user.click(screen.getByRole('button', { name: 'Новая сессия · C' }));
    expect(store().modal).toEqual({ kind: 'create' });
  });

  it('asks start_plan_session only once the history is read', async () => {
    const history = deferred<StreamEventRecord[]>();
    backend().handle('session_events', () => history.promise);
    backend().answer('start_plan_session', null);
    await renderApp(backend(), { rows: [sessionRow({ id: 's-1', phase: 'plan', status_word: 'draft' })] });
    open('s-1');
    await settle();
    expect(backend().callsOf('session_events')).toContainEqual({ cmd: 'session_events', args: { sessionKey: 's-1' } });
    expect(backend().callsOf('start_plan_session')).toEqual([]);
    history.resolve([]);
    await waitFor(() => expect(backend().callsOf('start_plan_session')).toEqual([{ cmd: 'start_plan_session', args: { id: 's-1' } }]));
  });

  it.each([
    { name: 'a plan', row: { phase: 'plan' as const }, starts: true },
    { name: 'a fresh free session', row: { session_type: 'regular' as const }, starts: true },
    { name: 'a free session with an agent', row: { session_type: 'regular' as const, claude_session_id: 'c-1' }, starts: false },
    { name: 'a task in execution', row: { session_type: 'task' as const }, starts: false },
  ])('starts $name: $starts', async ({ row, starts }) => {
    backend().answer('start_plan_session', null);
    await renderApp(backend(), { rows: [sessionRow({ id: 's-1', ...row })] });
    open('s-1');
    await waitFor(() => expect(backend().callsOf('session_events')).toHaveLength(1));
    await settle();
    expect(backend().callsOf('start_plan_session')).toHaveLength(starts ? 1 : 0);
  });

  it('asks to stop on Meta+X once the key is handled, and stops only when confirmed', async () => {
    backend().answer('stop_session', null);
    const { user } = await renderApp(backend(), { rows: [sessionRow({ id: 's-1' })] });
    open('s-1');
    const answers = [false, true];
    const confirm = vi.spyOn(window, 'confirm').mockImplementation(() => answers.shift() ?? false);
    // Typed into the composer (it has the focus), Meta+X is the field's.
    await user.keyboard('{Meta>}x{/Meta}');
    await settle();
    expect(confirm).not.toHaveBeenCalled();

    const metaX = () => document.body.dispatchEvent(new KeyboardEvent('keydown', { key: 'x', metaKey: true, bubbles: true, cancelable: true }));
    await act(() => {
      metaX();
      // The native dialog would block the key's own handling: not yet.
      expect(confirm).not.toHaveBeenCalled();
    });
    await settle();
    expect(confirm).toHaveBeenCalledWith('Прервать выполнение сессии? Подпроцессы будут убиты.');
    expect(backend().callsOf('stop_session')).toEqual([]);

    await act(metaX);
    await settle();
    expect(confirm).toHaveBeenCalledTimes(2);
    expect(backend().callsOf('stop_session')).toEqual([{ cmd: 'stop_session', args: { id: 's-1' } }]);
  });

  it('shows the header of a keyed session and sets its autonomy at once', async () => {
    const rows = [sessionRow({ id: 's-1', title: 'Починить вход', key: 'DRAVO-7', kind: 'Issue', repos: ['web', 'api'], autonomy: 'safe' })];
    const { user } = await renderApp(backend(), { rows });
    open('s-1');
    expect(document.querySelector('.ch-title')?.textContent).toBe('Починить вход');
    expect(document.querySelector('.ch-sub')?.textContent).toBe('DRAVO-7·Issue·webapi');
    expect(screen.getByTitle('Открыть в Linear · L')).toBeTruthy();
    expect(document.querySelector('.auto-seg .on')?.textContent).toBe('safe');
    expect(document.querySelector('.phase.exec')?.textContent).toBe('исполнение');
    expect(document.querySelector('.avail.busy')).toBeNull();

    await user.click(screen.getByRole('button', { name: 'all' }));
    expect(document.querySelector('.auto-seg .on')?.className).toBe('on all');
    expect(backend().callsOf('set_autonomy')).toEqual([{ cmd: 'set_autonomy', args: { id: 's-1', mode: 'all' } }]);

    emitSnapshot(backend(), snapshotOf([liveSession('s-1', { status_word: 'waiting_approval' })]));
    expect(document.querySelector('.avail.busy')?.textContent).toBe('ждёт ответа');

    // l opens the key in Linear, @ asks the composer for the mention prefix.
    (document.activeElement as HTMLElement | null)?.blur();
    const prefixes: unknown[] = [];
    const onPrefix = (event: Event) => prefixes.push((event as CustomEvent).detail);
    window.addEventListener('kelm:composer-prefix', onPrefix);
    keyDown('l');
    keyDown('@', { shiftKey: true });
    window.removeEventListener('kelm:composer-prefix', onPrefix);
    expect(backend().callsOf('open_external').map((c) => c.args)).toEqual([{ url: linearUrl('DRAVO-7') }]);
    expect(prefixes).toEqual(['@']);
  });

  it('shows a free session by its type and folder, and a plan as free to take', async () => {
    backend().answer('start_plan_session', null);
    await renderApp(backend(), { rows: [sessionRow({ id: 's-1', phase: 'plan', session_type: '', workdir: '/home/op/src/kelm/' })] });
    open('s-1');
    expect(document.querySelector('.ch-sub')?.textContent).toBe('regular·kelm');
    expect(document.querySelector('.avail.free')?.textContent).toBe('задача свободна');
    expect(screen.getByText('Агент ресерчит цель…')).toBeTruthy();
  });

  it('shows the watchdog of a paused session and the thinking row while it starts', async () => {
    await renderApp(backend(), { rows: [sessionRow({ id: 's-1' })] });
    open('s-1');
    expect(screen.getByText('Сессия пуста')).toBeTruthy();
    emitSnapshot(backend(), snapshotOf([liveSession('s-1', { status_word: 'executing' })]));
    expect(document.querySelector('.thinking-row')?.textContent).toBe(
      ' claude стартует и думает — первое событие может занять до полуминуты…',
    );
    emitSnapshot(backend(), snapshotOf([liveSession('s-1', { status_word: 'paused', watchdog: 'нет вывода 10 минут' })]));
    expect(document.querySelector('.sv-err')?.textContent).toBe('нет вывода 10 минут');
  });

  it('moves the selection with j, k, G and u over the loaded items', async () => {
    const history = [
      record(1, assistant(text('первый'))),
      record(2, assistant(toolUse('tu-1', 'Bash', { command: 'rm -rf build' }))),
      record(3, gate('tu-1', 'Bash', { command: 'rm -rf build' }, 'rm -rf build')),
      record(4, user(text('последний'))),
    ];
    backend().answer('session_events', history);
    const scrolled: Element[] = [];
    // jsdom has no layout to scroll.
    Element.prototype.scrollIntoView = vi.fn(function (this: Element, options?: boolean | ScrollIntoViewOptions) {
      expect(options).toEqual({ block: 'nearest' });
      scrolled.push(this);
    });
    await renderApp(backend(), { rows: [sessionRow({ id: 's-1' })] });
    open('s-1');
    await waitFor(() => expect(document.querySelectorAll('.feed-row').length).toBeGreaterThan(2));
    (document.activeElement as HTMLElement | null)?.blur();
    const ids = [...new Set([...document.querySelectorAll('.feed-row')].map((row) => row.getAttribute('data-feed-id')))];
    expect(selectedIds()).toEqual([]);
    keyDown('k');
    expect(selectedIds()).toEqual([ids.at(-1)]);
    keyDown('j');
    expect(selectedIds()).toEqual([ids.at(-1)]);
    keyDown('u');
    // The gate and its tool call share the id: both rows are marked.
    expect(selectedIds()).toEqual(['tu-1', 'tu-1']);
    // The first of the two rows in feed order is brought into view.
    expect(scrolled.at(-1)).toBe(document.querySelector('[data-feed-id="tu-1"]'));
    keyDown('k');
    keyDown('k');
    expect(selectedIds()).toEqual([ids[0]]);
    keyDown('G', { shiftKey: true });
    expect(selectedIds()).toEqual([ids.at(-1)]);
  });

  it('asleep: shows the sleep card, focuses its continue button, and a continues with the prompt', async () => {
    backend().answer('session_events', [record(1, user(text('сделай'))), record(2, assistant(text('Сделал часть.')))]);
    backend().answer('resume_session', null);
    await renderApp(backend(), { rows: [sessionRow({ id: 's-1', claude_session_id: 'c-1' })] });
    open('s-1');
    await waitFor(() => expect(document.querySelector('.brief')).not.toBeNull());
    const button = screen.getByRole('button', { name: /Продолжить/ });
    expect(document.activeElement).toBe(button);
    (document.activeElement as HTMLElement).blur();
    keyDown('a');
    await waitFor(() =>
      expect(backend().callsOf('resume_session')).toEqual([{ cmd: 'resume_session', args: { id: 's-1', input: CONTINUE_REASK_PROMPT } }]),
    );
    // The new list replaces the rows.
    await waitFor(() => expect(backend().callsOf('list_sessions').length).toBeGreaterThan(1));
  });

  it('shows a failed resume in the sleep card', async () => {
    backend().answer('session_events', [record(1, assistant(text('Жду.')))]);
    backend().fail('resume_session', 'resume: у сессии нет сохранённого claude session_id');
    const { user: operator } = await renderApp(backend(), { rows: [sessionRow({ id: 's-1', claude_session_id: 'c-1' })] });
    open('s-1');
    await operator.click(await screen.findByRole('button', { name: /Продолжить/ }));
    await screen.findByText(/резюм не удался: resume: у сессии нет сохранённого claude session_id/);
  });

  it('Ctrl+B opens and closes the background-process panel, also from the composer', async () => {
    backend().answer('list_bg_processes', []);
    await renderApp(backend(), { rows: [sessionRow({ id: 's-1' })] });
    open('s-1');
    const field = document.querySelector('[data-composer]') as HTMLElement;
    await act(() => {
      field.dispatchEvent(new KeyboardEvent('keydown', { key: 'b', ctrlKey: true, bubbles: true, cancelable: true }));
    });
    expect(screen.getByRole('dialog', { name: 'Фоновые процессы сессии' })).toBeTruthy();
    // Open, with no process, the badge stays hidden.
    expect(document.querySelector('.bg-badge')).toBeNull();
    keyDown('B', { ctrlKey: true, shiftKey: true });
    expect(document.querySelector('.bg-panel')).toBeNull();
  });

  it('while working, the footer counts the run time', async () => {
    backend().answer('session_events', [record(1, assistant(text('Начинаю.')))]);
    await renderApp(backend(), { rows: [sessionRow({ id: 's-1' })] });
    open('s-1');
    await waitFor(() => expect(document.querySelector('.feed-row')).not.toBeNull());
    act(() => useAppStore.setState({ runStartedAt: { 's-1': store().now - 65_000 } }));
    emitSnapshot(backend(), snapshotOf([liveSession('s-1', { status_word: 'executing' })]));
    await waitFor(() => expect(document.querySelector('.thinking-row')?.textContent).toBe(' claude работает · 1m 5s…'));
  });

  it.each([
    { name: 'without an agent it resumes with the answers', sessions: [], resumes: true },
    { name: 'with a running agent it only resolves', sessions: [liveSession('s-1', { status_word: 'waiting_approval' })], resumes: false },
  ])('an answered question: $name', async ({ sessions, resumes }) => {
    const input = { questions: [{ question: 'Какую базу?', options: [{ label: 'Postgres' }, { label: 'SQLite' }] }] };
    backend().answer('session_events', [record(1, assistant(text('Нужен выбор.'))), record(2, gate('tu-q', 'AskUserQuestion', input))]);
    backend().answer('resolve_gate', null);
    backend().answer('resume_session', null);
    const { user: operator } = await renderApp(backend(), {
      rows: [sessionRow({ id: 's-1', claude_session_id: 'c-1' })],
      snapshot: snapshotOf(sessions),
    });
    open('s-1');
    await operator.click(await screen.findByText('SQLite'));
    await operator.click(screen.getByRole('button', { name: /Ответить/ }));
    await waitFor(() => expect(backend().callsOf('resolve_gate')).toHaveLength(1));
    expect(backend().callsOf('resolve_gate')[0]?.args).toEqual({
      toolUseId: 'tu-q',
      approve: true,
      updatedInput: { ...input, answers: { 'Какую базу?': 'SQLite' } },
    });
    await settle();
    expect(backend().callsOf('resume_session').map((c) => c.args)).toEqual(
      resumes ? [{ id: 's-1', input: 'Ответ оператора на твой вопрос: Какую базу? → SQLite. Продолжай.' }] : [],
    );
  });
});
