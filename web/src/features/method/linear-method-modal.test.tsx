import { act, screen, waitFor } from '@testing-library/react';
import { describe, expect, it } from 'vitest';

import { JUMP_WAITING_EVENT } from '../../lib/events';
import { emitSnapshot, store, useAppHarness } from '../../testing/app-harness';
import { snapshotOf } from '../../testing/session-rows';
import { applyDraftMessage } from './apply-messages';
import { button, dialogEl, emitEvent, emitStatus, KEY, notices, openDialog, stageOf, startWith } from './method-harness';
import { parseMethodDraft, type MethodDraft } from './reports';

const backend = useAppHarness();

const DRAFT = {
  title: 'Вход по SSO',
  initiative: null,
  projects: [{ key: 'P1', name: 'Сервер', isNew: true, issues: [{ title: 'Токены' }, { title: 'Логаут' }] }],
};
const draftEvent = (draft: object = DRAFT) => ({ kind: 'linear-draft', draft });
const sentTexts = () => backend().callsOf('send_input').map((call) => call.args.text);

describe('the Linear method dialog', () => {
  it('runs a plan from set-up through review, an edit and Apply to the report', async () => {
    const app = await openDialog(backend(), 'plan');
    expect(screen.getByText('Linear-метод · Plan')).toBeTruthy();
    expect((button(/Запустить/) as HTMLButtonElement).disabled).toBe(true);
    await startWith(app, '  SSO для входа ');
    expect(backend().callsOf('start_method_session')[0]?.args).toEqual({ method: 'plan', target: 'SSO для входа' });
    expect(screen.getByText('headless claude · ресерч и черновик')).toBeTruthy();
    expect(document.querySelector('.lm3-log')?.textContent).toBe('запускаю /linear:plan…');

    emitEvent(backend(), { kind: 'assistant', message: { content: [{ type: 'text', text: 'читаю репо' }] } });
    expect(document.querySelector('.lm3-log')?.textContent).toBe('читаю репо');
    emitEvent(backend(), draftEvent());
    expect(stageOf()).toBe('draft');
    expect(screen.getByText('Вход по SSO')).toBeTruthy();
    expect(screen.getByText('3 объектов будет создано в Linear. Ничего не записано, пока не нажмёшь Apply.')).toBeTruthy();

    const titles = screen.getAllByPlaceholderText('заголовок issue');
    await app.user.clear(titles[1] as HTMLElement);
    await app.user.type(titles[1] as HTMLElement, 'Выход');
    await app.user.click(button(/Apply в Linear/));
    expect(stageOf()).toBe('applying');
    const edited = parseMethodDraft(DRAFT) as MethodDraft;
    const issue = edited.projects[0]?.issues[1];
    if (issue) issue.title = 'Выход';
    expect(sentTexts()).toEqual([applyDraftMessage(edited)]);
    expect(backend().callsOf('send_input')[0]?.args).toMatchObject({ sessionKey: KEY, images: [] });
    expect(screen.getByText('Apply · запись в Linear')).toBeTruthy();
    expect((button(/Применяю/) as HTMLButtonElement).disabled).toBe(true);

    emitEvent(backend(), {
      kind: 'linear-apply-report',
      report: { summary: 'готово', ops: [{ key: 'P1', title: 'Сервер', id: 'KEL-1', status: 'created' }] },
    });
    expect(stageOf()).toBe('report');
    expect(screen.getByText('1 создано · 0 упало')).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Назад к черновику' })).toBeNull();
    await app.user.click(button(/Готово/));
    expect(store().modal).toBeNull();
    expect(backend().callsOf('delete_session').map((call) => call.args)).toEqual([{ id: KEY }]);
    expect(store().feeds[KEY]).toBeUndefined();
  });

  it('keeps the dialog open while applying, whichever way the shell would close it', async () => {
    const app = await openDialog(backend(), 'plan');
    await startWith(app, 'цель');
    emitEvent(backend(), draftEvent());
    await app.user.click(button(/Apply в Linear/));
    await app.user.keyboard('{Escape}');
    await app.user.keyboard('{Control>}k{/Control}');
    await app.user.keyboard('{Control>}l{/Control}');
    await app.user.keyboard('{Control>}u{/Control}');
    act(() => backend().emit(JUMP_WAITING_EVENT));
    emitSnapshot(backend(), snapshotOf([], { pending: [{ request_id: 'r-9', session_key: 's-9', prompt: 'Edit: a.ts', seq: 1 }] }));
    await app.user.click(document.querySelector('.toast.warn') as HTMLElement);
    await app.user.pointer({ keys: '[MouseLeft]', target: document.querySelector('.overlay') as Element });
    expect(store().modal).toMatchObject({ kind: 'linear', method: 'plan' });
    expect(stageOf()).toBe('applying');
    expect(store().view).toEqual({ kind: 'home' });
    expect(notices().filter((title) => title === 'Apply в процессе').length).toBeGreaterThanOrEqual(5);
    expect(backend().callsOf('delete_session')).toEqual([]);

    // Once the report is in, Escape closes as it always does.
    emitEvent(backend(), { kind: 'linear-apply-report', report: { ops: [] } });
    await app.user.keyboard('{Escape}');
    expect(store().modal).toBeNull();
    expect(backend().callsOf('delete_session')).toHaveLength(1);
  });

  it('returns to the review with its edits and the failure when the Apply call fails', async () => {
    const app = await openDialog(backend(), 'plan');
    await startWith(app, 'цель');
    emitEvent(backend(), draftEvent());
    backend().fail('send_input', 'channel closed');
    await app.user.click(button(/Apply в Linear/));
    await waitFor(() => expect(stageOf()).toBe('draft'));
    expect(dialogEl().querySelector('.lm3-err')?.textContent).toBe('channel closed');
  });

  it('shows a failed start and stays in set-up; Ctrl+Enter starts again', async () => {
    const app = await openDialog(backend(), 'hunt');
    backend().fail('start_method_session', 'неизвестный метод: hunt');
    expect(screen.getByText('Цель охоты для /hunt')).toBeTruthy();
    await app.user.type(screen.getByRole('textbox', { name: /Цель/ }), 'утечка{Control>}{Enter}{/Control}');
    await waitFor(() => expect(dialogEl().querySelector('.lm3-err')?.textContent).toBe('неизвестный метод: hunt'));
    expect(stageOf()).toBe('setup');
    backend().answer('start_method_session', KEY);
    await app.user.type(screen.getByRole('textbox', { name: /Цель/ }), '{Control>}{Enter}{/Control}');
    await waitFor(() => expect(stageOf()).toBe('drafting'));
    expect(dialogEl().querySelector('.lm3-err')).toBeNull();
    expect(backend().callsOf('start_method_session').map((c) => c.args.target)).toEqual(['утечка', 'утечка']);
  });

  it('sends the repository only when one is given', async () => {
    const app = await openDialog(backend(), 'schedule');
    await app.user.type(screen.getByRole('textbox', { name: /Репо/ }), ' kelm-web ');
    await startWith(app, 'Q2');
    expect(backend().callsOf('start_method_session')[0]?.args).toEqual({ method: 'schedule', target: 'Q2', repo: 'kelm-web' });
  });

  it('turns a hunt report into a Plan dialog seeded with the fixes and ends the hunt', async () => {
    const app = await openDialog(backend(), 'hunt');
    await startWith(app, 'утечка');
    emitEvent(backend(), {
      kind: 'linear-hunt-report',
      report: { rootCause: 'кэш', findings: [{ title: 'Leak', severity: 'high', recommendation: 'Close it' }] },
    });
    expect(stageOf()).toBe('hunt');
    expect(screen.getByText('read-only · в Linear ничего не пишется')).toBeTruthy();
    await app.user.click(button(/Спланировать фиксы/));
    expect(store().modal).toMatchObject({ kind: 'linear', method: 'plan' });
    expect(backend().callsOf('delete_session').map((call) => call.args)).toEqual([{ id: KEY }]);
    expect(stageOf()).toBe('setup');
    expect((screen.getByRole('textbox', { name: /Цель/ }) as HTMLTextAreaElement).value).toBe(
      'Спланируй фиксы по находкам hunt (цель охоты: утечка).\nRoot cause: кэш\nНаходки (issue на каждую значимую):\n- [high] Leak — фикс: Close it',
    );
  });

  it('says so when the session ends before its draft', async () => {
    const app = await openDialog(backend(), 'plan');
    await startWith(app, 'цель');
    emitStatus(backend(), 'executing');
    expect(dialogEl().querySelector('.lm3-err')).toBeNull();
    emitStatus(backend(), 'completed');
    expect(dialogEl().querySelector('.lm3-err')?.textContent).toBe(
      'сессия завершилась без черновика (kelm-draft не найден в выводе)',
    );
    expect(stageOf()).toBe('drafting');
  });
});
