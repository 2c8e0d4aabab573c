import { act, fireEvent, screen, waitFor } from '@testing-library/react';
import { describe, expect, it } from 'vitest';

import type { Modal } from '../../store/app-state';
import { renderApp, store, useAppHarness } from '../../testing/app-harness';
import { liveSession, sessionRow, snapshotOf } from '../../testing/session-rows';
import { HANDOFF_HOME_TEXT } from './run-palette-command';

const backend = useAppHarness();

const ROWS = [
  sessionRow({ id: 's1', title: 'Починить вход', autonomy: 'safe' }),
  sessionRow({ id: 's2', title: 'Релиз' }),
];

const entries = () => screen.queryAllByRole('option').map((o) => o.querySelector('.m-t')?.textContent);
const selected = () => screen.getByRole('option', { selected: true }).querySelector('.m-t')?.textContent;
const search = () => screen.getByPlaceholderText('Команда…') as HTMLInputElement;
const toasts = () => [...document.querySelectorAll('.toast')].map((t) => [t.querySelector('.t-tt')?.textContent, t.querySelector('.t-bd')?.textContent]);

describe('the command palette', () => {
  it('opens with the focus in its field, moves with the arrows and Ctrl+n/p, and runs on Enter', async () => {
    const { user } = await renderApp(backend(), { rows: ROWS });
    await user.keyboard('{Control>}k{/Control}');
    expect(document.activeElement).toBe(search());
    expect(entries()).toHaveLength(10);
    expect(selected()).toBe('Новая сессия');
    expect(screen.getAllByRole('option')[0]?.className).toBe('m-item on');

    await user.keyboard('{ArrowUp}');
    expect(selected()).toBe('Новая сессия');
    await user.keyboard('{ArrowDown}{Control>}n{/Control}');
    expect(selected()).toBe('Linear-метод: Triage');
    await user.keyboard('{Control>}p{/Control}');
    expect(selected()).toBe('Linear-метод: Plan');
    await user.keyboard('{Enter}');
    expect(store().modal).toEqual({ kind: 'linear', method: 'plan' });
  });

  it('stays on the last entry past the end; a typed character returns to the first', async () => {
    const { user } = await renderApp(backend());
    act(() => store().setModal({ kind: 'palette', query: 'Linear-метод' }));
    expect(entries()).toEqual(['Linear-метод: Plan', 'Linear-метод: Triage', 'Linear-метод: Hunt → fixes', 'Linear-метод: Schedule']);
    await user.keyboard('{Control>}n{/Control}'.repeat(6));
    expect(selected()).toBe('Linear-метод: Schedule');
    await user.type(search(), ' ');
    expect(selected()).toBe('Linear-метод: Plan');
  });

  it('keeps its text and list when Ctrl+L opens it again', async () => {
    const { user } = await renderApp(backend());
    await user.keyboard('{Control>}l{/Control}');
    await user.type(search(), ': S');
    const before = entries();
    await user.keyboard('{Control>}l{/Control}');
    expect(search().value).toBe('Linear-метод: S');
    expect(entries()).toEqual(before);
  });

  it('says when nothing matches, and Enter then does nothing', async () => {
    const { user } = await renderApp(backend());
    act(() => store().setModal({ kind: 'palette', query: 'settings' }));
    expect(screen.getByText('Ничего не найдено')).toBeTruthy();
    await user.keyboard('{Enter}');
    expect(store().modal).toEqual({ kind: 'palette', query: 'settings' });
  });

  it('selects by hover, runs by click, closes by its esc label and its backdrop', async () => {
    const { user } = await renderApp(backend());
    act(() => store().setModal({ kind: 'palette' }));
    await user.hover(screen.getByText('Настройки'));
    expect(selected()).toBe('Настройки');
    await user.click(screen.getByText('Настройки'));
    expect(store().modal).toEqual({ kind: 'settings' });

    act(() => store().setModal({ kind: 'palette' }));
    await user.click(screen.getByText('esc'));
    expect(store().modal).toBeNull();
    act(() => store().setModal({ kind: 'palette' }));
    fireEvent.mouseDown(search());
    expect(store().modal).toEqual({ kind: 'palette' });
    fireEvent.mouseDown(document.querySelector('.overlay') as Element);
    expect(store().modal).toBeNull();
  });
});

describe('the palette entries', () => {
  const run = async (title: string) => {
    act(() => store().setModal({ kind: 'palette' }));
    fireEvent.click(screen.getByText(title));
    await act(() => new Promise((resolve) => setTimeout(resolve, 0)));
  };

  it.each([
    { title: 'Новая сессия', modal: { kind: 'create' } },
    { title: 'Linear-метод: Plan', modal: { kind: 'linear', method: 'plan' } },
    { title: 'Linear-метод: Triage', modal: { kind: 'linear', method: 'triage' } },
    { title: 'Linear-метод: Hunt → fixes', modal: { kind: 'linear', method: 'hunt' } },
    { title: 'Linear-метод: Schedule', modal: { kind: 'linear', method: 'schedule' } },
    { title: 'Resume из handoff', modal: { kind: 'handoff' } },
    { title: 'Настройки', modal: { kind: 'settings' } },
  ] as { title: string; modal: Modal }[])('"$title" opens its modal', async ({ title, modal }) => {
    await renderApp(backend());
    await run(title);
    expect(store().modal).toEqual(modal);
  });

  it('jump opens a waiting session and closes; with none waiting it stays open', async () => {
    await renderApp(backend(), { rows: ROWS });
    await run('Прыжок к ждущей сессии');
    expect(store()).toMatchObject({ modal: { kind: 'palette' }, view: { kind: 'home' } });
    act(() => backend().emit('kelm://snapshot', snapshotOf([liveSession('s2', { status_word: 'waiting_approval' })])));
    fireEvent.click(screen.getByText('Прыжок к ждущей сессии'));
    expect(store()).toMatchObject({ modal: null, view: { kind: 'session', id: 's2' } });
  });

  it('autonomy closes the palette and cycles the highlighted row', async () => {
    await renderApp(backend(), { rows: ROWS });
    await run('Автономия: переключить режим');
    expect(store().modal).toBeNull();
    expect(backend().callsOf('set_autonomy').map((c) => c.args)).toEqual([{ id: 's1', mode: 'all' }]);
    expect(toasts()).toEqual([['Автономия', 'Починить вход → all']]);
  });

  it('handoff on the home screen only explains, without calling anything', async () => {
    await renderApp(backend(), { rows: ROWS });
    await run('Handoff текущей сессии');
    expect(store().modal).toBeNull();
    expect(toasts()).toEqual([['Handoff', HANDOFF_HOME_TEXT]]);
    expect(backend().callsOf('handoff_save')).toEqual([]);
  });

  it.each([
    { answer: '/home/op/src/kelm/.handoff/DRAVO-7.md', body: 'сохранено: /home/op/src/kelm/.handoff/DRAVO-7.md' },
    { failure: 'handoff_save: no issue key on this session', body: 'handoff_save: no issue key on this session' },
  ])('handoff on a session screen saves it: $body', async ({ answer, failure, body }) => {
    if (failure) backend().fail('handoff_save', failure);
    else backend().answer('handoff_save', answer);
    await renderApp(backend(), { rows: ROWS });
    act(() => store().openSession('s2'));
    await run('Handoff текущей сессии');
    expect(store().modal).toBeNull();
    expect(backend().callsOf('handoff_save').map((c) => c.args)).toEqual([{ id: 's2' }]);
    await waitFor(() => expect(toasts()).toEqual([['Handoff', body]]));
  });
});
