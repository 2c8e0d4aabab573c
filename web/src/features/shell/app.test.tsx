import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { describe, expect, it } from 'vitest';

import { JUMP_WAITING_EVENT } from '../../lib/events';
import { emitSnapshot, OPERATOR, renderApp, store, useAppHarness } from '../../testing/app-harness';
import { liveSession, sessionRow, snapshotOf } from '../../testing/session-rows';
import { useUpdaterStore } from '../updater/updater-store';

const backend = useAppHarness();

const ROWS = [
  sessionRow({ id: 's1', title: 'Починить вход', key: 'DRAVO-7', autonomy: 'all' }),
  sessionRow({ id: 's2', title: 'Релиз', key: 'DRAVO-9' }),
];

const pill = (title: string) => screen.getByTitle(title);
const toastTexts = () => [...document.querySelectorAll('.toast .t-tt')].map((e) => e.textContent);

describe('the title bar', () => {
  it('drags the window from the bar, the name and the spacer, never from a pill', async () => {
    const { container } = await renderApp(backend());
    const marked = [...container.querySelectorAll('[data-kelm-drag-region]')].map((e) => e.className);
    expect(marked).toEqual(['titlebar', 'tt', 'spacer']);
    expect(container.querySelector('.tt')?.textContent).toBe('kelm');
    expect(container.querySelector('.tb-pill[data-kelm-drag-region]')).toBeNull();
  });

  it('shows the update, waiting and user pills from the stores and opens their targets', async () => {
    const { user } = await renderApp(backend(), {
      rows: ROWS,
      snapshot: snapshotOf([liveSession('s1', { status_word: 'waiting_approval' }), liveSession('s2', { status_word: 'ready_for_input' })]),
    });
    act(() => useUpdaterStore.setState({ state: { kind: 'available', version: '0.10.2' } }));

    expect(pill('Доступен kelm 0.10.2 — открыть настройки').className).toBe('tb-pill alert');
    expect(pill('Прыжок к ждущей (⌘U)').textContent).toBe('2 ждут⌘U');
    expect(pill('Dravo · Operator').textContent).toBe('OOperator');

    await user.click(pill('Доступен kelm 0.10.2 — открыть настройки'));
    expect(store().modal).toEqual({ kind: 'settings' });
    act(() => store().setModal(null));
    await user.click(pill('Dravo · Operator'));
    expect(store().modal).toEqual({ kind: 'settings' });
    act(() => store().setModal(null));
    await user.click(pill('Прыжок к ждущей (⌘U)'));
    expect(store().view).toEqual({ kind: 'session', id: 's1' });
    await user.click(screen.getByTitle('Палитра команд'));
    expect(store().modal).toEqual({ kind: 'palette' });
    await user.click(screen.getByTitle('Шорткаты (?)'));
    expect(store().overlay).toBe('shortcuts');
  });

  it.each([
    { avatar: 'https://cdn.example.test/op.png', img: 'https://cdn.example.test/op.png' },
    { avatar: 'javascript:alert(1)', img: null },
    { avatar: 'file:///home/op/.ssh/id_ed25519', img: null },
    { avatar: undefined, img: null },
  ])('loads the avatar $avatar only from a web address', async ({ avatar, img }) => {
    const { container } = await renderApp(backend(), { user: { ...OPERATOR, avatar_url: avatar } });
    const image = container.querySelector('img.tb-ava');
    expect(image?.getAttribute('src') ?? null).toBe(img);
    if (image) expect(image.getAttribute('referrerpolicy')).toBe('no-referrer');
    else expect(container.querySelector('.tb-ava-ph')?.textContent).toBe('O');
  });

  it('has a back button on a session screen and the meter once a snapshot carries credit', async () => {
    const { container, user } = await renderApp(backend(), { rows: ROWS });
    expect(screen.queryByTitle('К сессиям (Esc)')).toBeNull();
    act(() => store().openSession('s1'));
    await user.click(screen.getByTitle('К сессиям (Esc)'));
    expect(store().view).toEqual({ kind: 'home' });

    emitSnapshot(
      backend(),
      snapshotOf([], { credit: { used: 900_000, total: 1_000_000, limited: false, limited_until: null, reset_hint: null } }),
    );
    const meter = container.querySelector('.sub') as HTMLElement;
    expect(meter.className).toBe('sub low');
    expect(meter.textContent).toBe('лимит близко');
    expect((meter.querySelector('.bar > span') as HTMLElement).style.width).toBe('90%');
  });
});

describe('the toasts', () => {
  const pending = (...requests: [string, string, string][]) =>
    snapshotOf([], { pending: requests.map(([request_id, session_key, prompt]) => ({ request_id, session_key, prompt, seq: 1 })) });

  it('shows a waiting request first; a click opens its session and closes the modal and the overlay', async () => {
    const { user } = await renderApp(backend(), { rows: ROWS });
    act(() => store().pushToast('Удалено', 'DRAVO-1 · Старое'));
    emitSnapshot(backend(), pending(['r1', 's2:web', 'Вопрос: какой порт?']));
    expect(toastTexts()).toEqual(['Агент спрашивает · Релиз', 'Удалено']);
    expect(document.querySelector('.toast.warn .t-bd')?.textContent).toBe('Вопрос: какой порт?');

    act(() => {
      store().setModal({ kind: 'settings' });
      store().setOverlay('shortcuts');
    });
    await user.click(screen.getByRole('button', { name: /К сессии/ }));
    expect(store()).toMatchObject({ view: { kind: 'session', id: 's2' }, modal: null, overlay: null });
    // Its own session is open now.
    expect(document.querySelector('.toast.warn')).toBeNull();
  });

  it('closing the request toast shows the next one and opens nothing', async () => {
    const { user } = await renderApp(backend(), { rows: ROWS });
    emitSnapshot(backend(), pending(['r1', 's1', 'Bash: make'], ['r2', 's2', 'Edit: a.ts']));
    const first = document.querySelector('.toast.warn') as HTMLElement;
    await user.click(within(first).getByRole('button', { name: 'Закрыть' }));
    expect(store().view).toEqual({ kind: 'home' });
    expect(toastTexts()).toEqual(['Запрос разрешения · Релиз']);
  });

  it('closes a toast by its button', async () => {
    const { user } = await renderApp(backend());
    act(() => store().pushToast('Настройки', 'дефолтная папка: $HOME'));
    await user.click(within(screen.getByRole('status')).getByRole('button', { name: 'Закрыть' }));
    expect(screen.queryByRole('status')).toBeNull();
  });
});

describe('the delete confirmations', () => {
  it('deletes the session on A; Ctrl+Alt+A cycles the autonomy and deletes nothing', async () => {
    backend().answer('delete_session', null);
    const { user } = await renderApp(backend(), { rows: ROWS });
    await user.keyboard('x');
    const dialog = screen.getByRole('dialog', { name: 'Точно удалить сессию?' });
    expect(within(dialog).getByText('Починить вход')).toBeTruthy();
    expect(within(dialog).getByText('DRAVO-7 · безвозвратно: процесс будет убит, лента сессии стёрта.')).toBeTruthy();

    await user.keyboard('{Control>}{Alt>}a{/Alt}{/Control}');
    expect(backend().callsOf('delete_session')).toEqual([]);
    expect(backend().callsOf('set_autonomy').map((c) => c.args)).toEqual([{ id: 's1', mode: 'off' }]);
    expect(toastTexts()).toEqual(['Автономия']);
    expect(screen.getByRole('dialog')).toBeTruthy();

    await user.keyboard('{Shift>}A{/Shift}');
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(backend().callsOf('delete_session').map((c) => c.args)).toEqual([{ id: 's1' }]);
    expect(store().rows.map((r) => r.id)).toEqual(['s2']);
  });

  it.each([
    { keys: 'd', closed: true },
    { keys: '{Shift>}D{/Shift}', closed: true },
    { keys: '{Control>}d{/Control}', closed: false },
    { keys: '{Meta>}a{/Meta}', closed: false },
  ])('$keys closes it without deleting: $closed', async ({ keys, closed }) => {
    backend().answer('delete_session', null);
    const { user } = await renderApp(backend(), { rows: ROWS });
    act(() => store().setModal({ kind: 'confirm-delete', id: 's2' }));
    await user.keyboard(keys);
    expect(store().modal === null).toBe(closed);
    expect(backend().callsOf('delete_session')).toEqual([]);
  });

  it('stays open and quiet when the delete fails; the backdrop closes it', async () => {
    backend().fail('delete_session', 'delete_session: registry is busy');
    const { user } = await renderApp(backend(), { rows: ROWS });
    act(() => store().setModal({ kind: 'confirm-delete', id: 's1' }));
    await user.click(screen.getByRole('button', { name: /Да, удалить/ }));
    await waitFor(() => expect(backend().callsOf('delete_session')).toHaveLength(1));
    expect(screen.getByRole('dialog')).toBeTruthy();
    expect(toastTexts()).toEqual([]);
    fireEvent.mouseDown(document.querySelector('.overlay') as Element);
    expect(store().modal).toBeNull();
  });

  it('deletes a saved view on A', async () => {
    backend().answer('list_views', [{ id: 'v1', name: 'Мои', description: '', filters: '[]', position: 0 }]);
    backend().answer('delete_view', null);
    const { user } = await renderApp(backend());
    backend().answer('list_views', []);
    act(() => store().setModal({ kind: 'confirm-delete-view', viewId: 'v1' }));
    const dialog = screen.getByRole('dialog', { name: 'Точно удалить view?' });
    expect(within(dialog).getByText('Мои')).toBeTruthy();
    expect(within(dialog).getByText('сессии не пострадают — удалится только сохранённый набор фильтров.')).toBeTruthy();
    await user.keyboard('a');
    await waitFor(() => expect(store().modal).toBeNull());
    expect(backend().callsOf('delete_view').map((c) => c.args)).toEqual([{ id: 'v1' }]);
  });
});

describe('the window keys in the App', () => {
  it('Enter on a session screen focuses the composer; Escape then blurs it, and a second goes home', async () => {
    const { user } = await renderApp(backend(), { rows: ROWS });
    await user.keyboard('{Enter}');
    expect(store().view).toEqual({ kind: 'session', id: 's1' });
    await user.keyboard('{Enter}');
    const composer = document.querySelector('[data-composer]');
    expect(document.activeElement).toBe(composer);
    await user.keyboard('{Escape}');
    expect(document.activeElement).not.toBe(composer);
    expect(store().view.kind).toBe('session');
    await user.keyboard('{Escape}');
    expect(store().view).toEqual({ kind: 'home' });
  });

  it('Ctrl+U typed in the composer opens the next waiting session; with none nothing changes', async () => {
    const { user } = await renderApp(backend(), { rows: ROWS });
    act(() => store().openSession('s1'));
    await user.click(document.querySelector('[data-composer]') as Element);
    await user.keyboard('{Control>}u{/Control}');
    expect(store().view).toEqual({ kind: 'session', id: 's1' });

    emitSnapshot(backend(), snapshotOf([liveSession('s2', { status_word: 'waiting_approval' })]));
    await user.keyboard('{Control>}u{/Control}');
    expect(store().view).toEqual({ kind: 'session', id: 's2' });
  });

  it('opens the next waiting session on "kelm://jump-waiting"', async () => {
    await renderApp(backend(), {
      rows: ROWS,
      snapshot: snapshotOf([liveSession('s2', { status_word: 'ready_for_input' })]),
    });
    act(() => store().setModal({ kind: 'settings' }));
    act(() => backend().emit(JUMP_WAITING_EVENT, null));
    expect(store()).toMatchObject({ view: { kind: 'session', id: 's2' }, modal: null });
  });
});
