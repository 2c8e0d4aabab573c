import { act, configure, screen, waitFor, within } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';

import { store, useAppHarness } from '../../testing/app-harness';
import { deferred } from '../../testing/store-harness';
import { button, dialogEl, emitEvent, emitStatus, KEY, openDialog, stageOf, startWith } from './method-harness';

const backend = useAppHarness();
const sentJson = (n: number) => {
  const text = String(backend().callsOf('send_input')[n]?.args.text ?? '');
  return JSON.parse(text.slice(text.indexOf('\n', text.indexOf('```')) + 1, text.lastIndexOf('```'))) as unknown;
};

describe('a session that ends while its proposal waits', () => {
  it.each([
    { method: 'plan', event: { kind: 'linear-draft', draft: { projects: [] } }, apply: /Apply в Linear/ },
    { method: 'triage', event: { kind: 'linear-triage-queue', queue: { rows: [{ id: 'KEL-1' }] } }, apply: /Применить решения/ },
    { method: 'schedule', event: { kind: 'linear-schedule', schedule: { projects: [{ key: 'A' }] } }, apply: /Применить расписание/ },
  ] as const)('disables Apply in $method', async ({ method, event, apply }) => {
    const app = await openDialog(backend(), method);
    if (method !== 'triage') await startWith(app, 'цель');
    await waitFor(() => expect(stageOf()).toBe('drafting'));
    emitEvent(backend(), event);
    emitStatus(backend(), 'ready_for_input');
    expect((button(apply) as HTMLButtonElement).disabled).toBe(false);
    emitStatus(backend(), 'paused');
    expect(dialogEl().querySelector('.lm3-err')?.textContent).toBe('сессия завершилась — Apply невозможен, запусти заново');
    expect((button(apply) as HTMLButtonElement).disabled).toBe(true);
    await app.user.click(button(apply));
    expect(backend().callsOf('send_input')).toEqual([]);
  });

  it('tells the operator to check Linear when it ends during the Apply', async () => {
    const app = await openDialog(backend(), 'plan');
    await startWith(app, 'цель');
    emitEvent(backend(), { kind: 'linear-draft', draft: {} });
    await app.user.click(button(/Apply в Linear/));
    emitStatus(backend(), 'completed');
    expect(dialogEl().querySelector('.lm3-err')?.textContent).toBe('сессия завершилась без отчёта — проверь Linear руками');
    expect(stageOf()).toBe('applying');
  });
});

describe('no agent outlives its dialog', () => {
  afterEach(() => configure({ reactStrictMode: false }));

  it('deletes a key that arrives after the dialog closed, and forgets its events', async () => {
    const app = await openDialog(backend(), 'plan');
    const started = deferred<string>();
    backend().handle('start_method_session', () => started.promise);
    await app.user.type(screen.getByRole('textbox', { name: /Цель/ }), 'цель');
    await app.user.click(button(/Запустить/));
    await app.user.keyboard('{Escape}');
    expect(store().modal).toBeNull();
    expect(backend().callsOf('delete_session')).toEqual([]);
    emitEvent(backend(), { kind: 'assistant', message: { content: [] } });
    await act(async () => started.resolve(KEY));
    await waitFor(() => expect(backend().callsOf('delete_session').map((c) => c.args)).toEqual([{ id: KEY }]));
    expect(store().feeds[KEY]).toBeUndefined();
    expect(store().methodKey).toBeNull();
  });

  it('starts one session however often Запустить is pressed', async () => {
    const app = await openDialog(backend(), 'plan');
    const started = deferred<string>();
    backend().handle('start_method_session', () => started.promise);
    await app.user.type(screen.getByRole('textbox', { name: /Цель/ }), 'цель');
    await app.user.click(button(/Запустить/));
    await app.user.click(button(/Запустить/));
    await app.user.type(screen.getByRole('textbox', { name: /Цель/ }), '{Control>}{Enter}{/Control}');
    await act(async () => started.resolve(KEY));
    await waitFor(() => expect(stageOf()).toBe('drafting'));
    expect(backend().callsOf('start_method_session')).toHaveLength(1);
  });

  it('starts Triage once under StrictMode and ends it on close', async () => {
    configure({ reactStrictMode: true });
    const app = await openDialog(backend(), 'triage');
    await waitFor(() => expect(store().methodKey).toBe(KEY));
    expect(backend().callsOf('start_method_session').map((c) => c.args)).toEqual([
      { method: 'triage', target: 'очередь Triage' },
    ]);
    expect(stageOf()).toBe('drafting');
    expect(screen.getByText('headless claude · читаю очередь Triage')).toBeTruthy();
    emitEvent(backend(), { kind: 'linear-triage-queue', queue: { rows: [] } });
    expect(screen.getByText('очередь Triage пуста')).toBeTruthy();
    expect(screen.getByText('0 в очереди · 0 accept — применятся разом по Apply')).toBeTruthy();
    expect((button(/Применить решения/) as HTMLButtonElement).disabled).toBe(true);
    expect(store().feeds[KEY]).toBeDefined();
    await app.user.click(button('Отмена'));
    expect(backend().callsOf('delete_session').map((c) => c.args)).toEqual([{ id: KEY }]);
    expect(store().feeds[KEY]).toBeUndefined();
  });
});

describe('the method session’s own requests', () => {
  const REQUEST = { request_id: 'toolu_1', session_key: KEY, prompt: 'Bash: gh issue list', seq: 5 };
  const NEXT = { ...REQUEST, request_id: 'toolu_3', prompt: 'Bash: gh pr list' };
  const OTHER = { request_id: 'toolu_2', session_key: 's-9', prompt: 'Edit: main.ts', seq: 6 };

  const gateEvent = (id: string, cmd: string) => ({ kind: 'gate', tool: 'Bash', tool_use_id: id, cmd, input: { command: cmd } });

  it('are answered in the dialog with the conversation’s cards and kept out of the pending toast', async () => {
    const app = await openDialog(backend(), 'plan');
    await startWith(app, 'цель');
    emitEvent(backend(), gateEvent('toolu_1', 'gh issue list'));
    emitStatus(backend(), 'waiting_approval', [REQUEST]);
    const card = dialogEl().querySelector('.lm3-gates .gate') as HTMLElement;
    expect(within(card).getByText('gh issue list')).toBeTruthy();
    expect(document.querySelector('.toast.warn')).toBeNull();
    await app.user.click(within(card).getByRole('button', { name: /Approve/ }));
    expect(backend().callsOf('resolve_gate').map((c) => c.args)).toEqual([{ toolUseId: 'toolu_1', approve: true }]);

    // Once answered, the card leaves at once; the next request takes its place.
    expect(dialogEl().querySelectorAll('.gate')).toHaveLength(0);
    emitEvent(backend(), gateEvent('toolu_3', 'gh pr list'));
    emitStatus(backend(), 'waiting_approval', [NEXT, OTHER]);
    expect(document.querySelector('.toast.warn .t-bd')?.textContent).toBe('Edit: main.ts');
    expect(dialogEl().querySelectorAll('.gate')).toHaveLength(1);
    backend().fail('resolve_gate', 'channel closed');
    await app.user.click(within(dialogEl().querySelector('.gate') as HTMLElement).getByRole('button', { name: /Deny/ }));
    await waitFor(() => expect(dialogEl().querySelector('.lm3-err')?.textContent).toBe('channel closed'));
    expect(backend().callsOf('resolve_gate').at(-1)?.args).toEqual({ toolUseId: 'toolu_3', approve: false });
    // A failed answer brings its card back.
    expect(dialogEl().querySelectorAll('.gate')).toHaveLength(1);

    // Closed, the dialog gives its requests back to the toast.
    await app.user.click(button('Отмена'));
    emitStatus(backend(), 'waiting_approval', [REQUEST]);
    expect(document.querySelector('.toast.warn .t-bd')?.textContent).toBe('Bash: gh issue list');
  });
});

describe('a second Apply after a partly failed one', () => {
  it('sends what the report created as existing', async () => {
    const app = await openDialog(backend(), 'plan');
    await startWith(app, 'цель');
    emitEvent(backend(), {
      kind: 'linear-draft',
      draft: {
        initiative: { key: 'INI', name: 'Auth', isNew: true },
        projects: [{ key: 'P1', name: 'Сервер', isNew: true, issues: [{ title: 'a' }, { title: 'b' }] }],
      },
    });
    await app.user.click(button(/Apply в Linear/));
    emitEvent(backend(), {
      kind: 'linear-apply-report',
      report: {
        ops: [
          { key: 'INI', status: 'created' },
          { key: 'P1', status: 'created' },
          { key: 'I1.1', status: 'created' },
          { key: 'I1.2', status: 'failed', error: 'rate limit' },
        ],
      },
    });
    expect(screen.getByText('3 создано · 1 упало')).toBeTruthy();
    await app.user.click(button('Назад к черновику'));
    expect(stageOf()).toBe('draft');
    expect(screen.getByText('1 объектов будет создано в Linear. Ничего не записано, пока не нажмёшь Apply.')).toBeTruthy();
    await app.user.click(button(/Apply в Linear/));
    expect(sentJson(0)).toMatchObject({
      initiative: { isNew: true },
      projects: [{ isNew: true, issues: [{ isNew: true }, { isNew: true }] }],
    });
    expect(sentJson(1)).toMatchObject({
      initiative: { isNew: false },
      projects: [{ isNew: false, issues: [{ isNew: false }, { isNew: true }] }],
    });
  });
});
