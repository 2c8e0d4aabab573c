import { act, screen, within } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';

import { clause, given, pointer, renderWithUser, savedView } from '../../testing/home-harness';
import { liveSession, sessionRow, snapshotOf } from '../../testing/session-rows';
import { settle, store, useStoreHarness } from '../../testing/store-harness';
import { defaultDisplay } from '../session-table/columns';
import { useUpdaterStore } from '../updater/updater-store';
import { Home } from './home';

const backend = useStoreHarness();

const rows = [
  sessionRow({ id: 's-1', title: 'Починить вход', labels: ['bug'], repos: ['selvo'], status_word: 'paused' }),
  sessionRow({ id: 's-2', title: 'Отчёт', labels: ['ui'], repos: ['pellion', 'orrin'], status_word: 'completed' }),
  sessionRow({ id: 's-3', title: 'Старое', labels: ['bug'], tab: 'archived', status_word: 'archived' }),
  sessionRow({ id: 's-4', title: 'Черновик', tab: 'drafts', status_word: 'draft' }),
];
const bugs = savedView('v-bugs', 'Баги', [clause('label', 'in', 'bug')]);
const nothing = savedView('v-none', 'Пусто', [clause('label', 'in', 'nope')], 2);

const tabNames = () => screen.getAllByRole('tab').map((tab) => tab.textContent);
const rowTitles = () => [...document.querySelectorAll('.srow .c-title')].map((cell) => cell.textContent);
const key = (init: KeyboardEventInit, target: EventTarget = document.body) =>
  act(() => {
    target.dispatchEvent(new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init }));
  });

describe('tabs', () => {
  it('count each view by its saved definition, archived rows only in "Archived"; working filters change no count', () => {
    given({ rows, views: [bugs, nothing], live: snapshotOf([liveSession('s-2', { status_word: 'waiting_approval' })]) });
    renderWithUser(<Home />);
    expect(tabNames()).toEqual(['All sessions 3', 'Баги 1', 'Пусто 0', 'Archived 1']);
    expect(screen.getAllByRole('tab').map((tab) => tab.title)).toEqual(['1', '2', '3', '4']);
    act(() => store().setWorkingFilters([clause('label', 'in', 'ui')]));
    expect(tabNames()).toEqual(['All sessions 3', 'Баги 1', 'Пусто 0', 'Archived 1']);
    expect(rowTitles()).toEqual(['Отчёт']);
  });

  it('follow each snapshot where the live status decides: a status view\'s count, the status groups', () => {
    const waiting = savedView('v-wait', 'Ждут', [clause('status', 'in', 'waiting_approval')]);
    given({ rows, views: [bugs, waiting], display: { ...defaultDisplay(), group: 'status' } });
    renderWithUser(<Home />);
    expect(tabNames()).toEqual(['All sessions 3', 'Баги 1', 'Ждут 0', 'Archived 1']);
    act(() => store().applySnapshot(snapshotOf([liveSession('s-1', { status_word: 'waiting_approval' })])));
    expect(tabNames()).toEqual(['All sessions 3', 'Баги 1', 'Ждут 1', 'Archived 1']);
    expect([...document.querySelectorAll('.grp-h .grp-cap')].map((h) => h.textContent)).toEqual(['согласование', 'черновик', 'готово']);
  });

  it('a click on another tab activates it; on the active system tab it drops the working filters', async () => {
    given({ rows, views: [bugs] });
    const { user } = renderWithUser(<Home />);
    await user.click(screen.getByRole('tab', { name: /Баги/ }));
    expect(store().activeViewId).toBe('v-bugs');
    expect(rowTitles()).toEqual(['Починить вход']);
    await user.click(screen.getByRole('tab', { name: /All sessions/ }));
    act(() => store().setWorkingFilters([clause('repo', 'in', 'selvo')]));
    await user.click(screen.getByRole('tab', { name: /All sessions/ }));
    expect(store().workingFilters).toBeNull();
    expect(screen.queryByRole('menu')).toBeNull();
  });
});

describe('the view menu', () => {
  it('opens on the active saved tab, and its items open the editor or the confirmation', async () => {
    given({ rows, views: [bugs], activeViewId: 'v-bugs' });
    const { user } = renderWithUser(<Home />);
    const tab = screen.getByRole('tab', { name: /Баги/ });
    await user.click(tab);
    expect(within(screen.getByRole('menu')).getAllByRole('menuitem').map((i) => i.textContent)).toEqual([
      'Rename… R',
      'Edit filters… E',
      'Delete D',
    ]);
    await user.click(tab);
    expect(screen.queryByRole('menu')).toBeNull();
    await user.click(tab);
    await user.click(screen.getByRole('menuitem', { name: /Edit filters/ }));
    expect(store().modal).toEqual({ kind: 'view-editor', viewId: 'v-bugs', focus: 'filters' });
    expect(screen.queryByRole('menu')).toBeNull();
  });

  it('right-click on a saved tab activates it and opens its menu; on a system tab nothing', async () => {
    given({ rows, views: [bugs] });
    const { user } = renderWithUser(<Home />);
    await user.pointer({ keys: '[MouseRight]', target: screen.getByRole('tab', { name: /Archived/ }) });
    expect(store().activeViewId).toBe('all');
    expect(screen.queryByRole('menu')).toBeNull();
    await user.pointer({ keys: '[MouseRight]', target: screen.getByRole('tab', { name: /Баги/ }) });
    expect(store().activeViewId).toBe('v-bugs');
    expect(screen.getByRole('menu')).toBeTruthy();
    await user.click(document.body);
    expect(screen.queryByRole('menu')).toBeNull();
  });

  it.each<[string, KeyboardEventInit, unknown]>([
    ['R renames', { code: 'KeyR', key: 'R', shiftKey: true }, { kind: 'view-editor', viewId: 'v-bugs', focus: 'name' }],
    ['E edits the filters', { code: 'KeyE', key: 'e' }, { kind: 'view-editor', viewId: 'v-bugs', focus: 'filters' }],
    ['D asks to delete', { code: 'KeyD', key: 'd', ctrlKey: true }, { kind: 'confirm-delete-view', viewId: 'v-bugs' }],
    ['Escape closes', { code: 'Escape', key: 'Escape' }, null],
  ])('with the menu open, %s, and the key goes no further', (_name, init, modal) => {
    given({ rows, views: [bugs], activeViewId: 'v-bugs' });
    renderWithUser(<Home />);
    const behind = vi.fn();
    window.addEventListener('keydown', behind);
    try {
      key({ code: 'KeyV', key: 'v' });
      expect(screen.getByRole('menu')).toBeTruthy();
      behind.mockClear();
      key(init);
      expect(store().modal).toEqual(modal);
      expect(screen.queryByRole('menu')).toBeNull();
      expect(behind).not.toHaveBeenCalled();
      key({ code: 'KeyJ', key: 'j' });
      expect(behind).toHaveBeenCalledTimes(1);
    } finally {
      window.removeEventListener('keydown', behind);
    }
  });

  it.each<[string, KeyboardEventInit, () => void]>([
    ['on a system view', { code: 'KeyV', key: 'v' }, () => given({ activeViewId: 'all' })],
    ['with Shift', { code: 'KeyV', key: 'V', shiftKey: true }, () => {}],
    ['with Alt', { code: 'KeyV', key: 'v', altKey: true }, () => {}],
    ['with a modal open', { code: 'KeyV', key: 'v' }, () => given({ modal: { kind: 'create' } })],
    ['while a row is renamed', { code: 'KeyV', key: 'v' }, () => given({ editingId: 's-1' })],
  ])('plain V does nothing %s', (_name, init, arrange) => {
    given({ rows, views: [bugs], activeViewId: 'v-bugs' });
    arrange();
    renderWithUser(<Home />);
    key(init);
    expect(screen.queryByRole('menu')).toBeNull();
  });

  it('plain V typed into a field does nothing', () => {
    given({ rows, views: [bugs], activeViewId: 'v-bugs' });
    renderWithUser(<Home />);
    const field = document.createElement('input');
    document.body.append(field);
    key({ code: 'KeyV', key: 'v' }, field);
    expect(screen.queryByRole('menu')).toBeNull();
    field.remove();
  });

  it('gives way to a modal, so the keys typed there are not taken as its items', () => {
    given({ rows, views: [bugs], activeViewId: 'v-bugs' });
    renderWithUser(<Home />);
    key({ code: 'KeyV', key: 'v' });
    act(() => store().setModal({ kind: 'palette' }));
    expect(screen.queryByRole('menu')).toBeNull();
    key({ code: 'KeyR', key: 'r' });
    expect(store().modal).toEqual({ kind: 'palette' });
  });

  it('closes when another view becomes active', () => {
    given({ rows, views: [bugs], activeViewId: 'v-bugs' });
    renderWithUser(<Home />);
    key({ code: 'KeyV', key: 'v' });
    act(() => store().setActiveView('archived'));
    expect(screen.queryByRole('menu')).toBeNull();
  });
});

describe('the table', () => {
  it('shows the empty state only when the saved definition holds no rows', () => {
    given({ rows, views: [nothing], activeViewId: 'v-none' });
    renderWithUser(<Home />);
    expect(screen.getByText('Пусто', { selector: 'h3' })).toBeTruthy();
    act(() => store().setActiveView('all'));
    act(() => store().setWorkingFilters([clause('label', 'in', 'nope')]));
    expect(screen.queryByText('Пусто', { selector: 'h3' })).toBeNull();
    expect(document.querySelectorAll('.lhead .hl')).toHaveLength(8);
    expect(rowTitles()).toEqual([]);
  });

  it('shows the columns that are on in display order, and only the groups that occur', () => {
    const cols = defaultDisplay().cols.map((c) => (c.id === 'id' ? { ...c, on: true } : c));
    given({ rows, display: { ...defaultDisplay(), cols, group: 'status' } });
    renderWithUser(<Home />);
    expect([...document.querySelectorAll('.lhead .hl')].map((h) => h.textContent)).toEqual([
      'ID', 'Статус', 'Активность', 'Заголовок', 'Цель', 'Репозитории', 'Модель', 'Автономия', 'Обновлено',
    ]);
    expect([...document.querySelectorAll('.grp-h')].map((h) => h.textContent)).toEqual(['черновик1', 'пауза1', 'готово1']);
    const repos = document.querySelector('[data-session-id="s-2"]')?.querySelectorAll('.repo-chip');
    expect([...(repos ?? [])].map((chip) => chip.textContent)).toEqual(['pellion', 'orrin']);
  });

  it('hovering a row moves the cursor; a click opens its session', async () => {
    given({ rows });
    const { user } = renderWithUser(<Home />);
    const row = document.querySelector('[data-session-id="s-2"]') as HTMLElement;
    await user.pointer({ target: row, coords: { clientX: 10, clientY: 20 } });
    expect(store().cursorIdx).toBe(1);
    expect(row.className).toBe('lrow srow cursor');
    await user.click(row);
    expect(store().view).toEqual({ kind: 'session', id: 's-2' });
  });

  it('the header handle resizes a column, never under its minimum and with no maximum', () => {
    given({ rows });
    renderWithUser(<Home />);
    const handle = document.querySelectorAll('.lhead .rsz')[2] as HTMLElement; // "Заголовок", 420 px
    act(() => pointer(handle, 'pointerdown', { x: 500 }));
    expect(handle.className).toBe('rsz drag');
    act(() => pointer(window, 'pointermove', { x: 900.5 }));
    expect(store().display.cols.find((c) => c.id === 'title')?.w).toBe(820.5);
    act(() => pointer(window, 'pointermove', { x: 0 }));
    expect(store().display.cols.find((c) => c.id === 'title')?.w).toBe(160);
    act(() => pointer(window, 'pointerup'));
    expect(handle.className).toBe('rsz');
  });
});

describe('renaming in place', () => {
  const renameBox = () => screen.getByRole('textbox', { name: 'Новое название' }) as HTMLInputElement;

  it.each<[string, string, string]>([
    ['Enter commits the trimmed text', '  Новое имя  {Enter}', 'Новое имя'],
    ['a blank text keeps the old title, still through rename_session', '   {Enter}', 'Отчёт'],
  ])('%s', async (_name, typed, expected) => {
    backend().answer('rename_session', null);
    given({ rows, editingId: 's-2' });
    const { user } = renderWithUser(<Home />);
    // Focused once the opening key is over, so its character stays out.
    expect(document.activeElement).not.toBe(renameBox());
    act(() => vi.advanceTimersByTime(0));
    expect(document.activeElement).toBe(renameBox());
    expect([renameBox().selectionStart, renameBox().selectionEnd]).toEqual([0, 'Отчёт'.length]);
    await user.clear(renameBox());
    await user.type(renameBox(), typed);
    await act(settle);
    expect(backend().callsOf('rename_session').map((c) => c.args)).toEqual([{ id: 's-2', title: expected }]);
    expect(store().editingId).toBeNull();
    expect(store().rows.find((r) => r.id === 's-2')?.title).toBe(expected);
  });

  it('Escape cancels and commits nothing; the keys never reach the window', async () => {
    given({ rows, editingId: 's-2' });
    const { user } = renderWithUser(<Home />);
    const behind = vi.fn();
    window.addEventListener('keydown', behind);
    try {
      await user.type(renameBox(), 'jk{Escape}');
      await act(settle);
      expect(behind).not.toHaveBeenCalled();
    } finally {
      window.removeEventListener('keydown', behind);
    }
    expect(store().editingId).toBeNull();
    expect(backend().callsOf('rename_session')).toEqual([]);
    expect(screen.queryByRole('textbox')).toBeNull();
  });

  it('a failed rename leaves the box open with the text; leaving it tries once more', async () => {
    backend().fail('rename_session', 'db locked');
    given({ rows, editingId: 's-2' });
    const { user } = renderWithUser(<Home />);
    await user.type(renameBox(), ' 2{Enter}');
    await act(settle);
    expect(renameBox().value).toBe('Отчёт 2');
    expect(store().rows.find((r) => r.id === 's-2')?.title).toBe('Отчёт');
    backend().answer('rename_session', null);
    act(() => renameBox().blur());
    await act(settle);
    expect(backend().callsOf('rename_session')).toHaveLength(2);
    expect(store().rows.find((r) => r.id === 's-2')?.title).toBe('Отчёт 2');
  });

  it('ends when its row leaves the list, so the keys are not held forever', () => {
    given({ rows, editingId: 's-2' });
    renderWithUser(<Home />);
    expect(screen.getByRole('textbox', { name: 'Новое название' })).toBeTruthy();
    act(() => store().setWorkingFilters([clause('label', 'in', 'bug')]));
    expect(store().editingId).toBeNull();
    expect(screen.queryByRole('textbox')).toBeNull();
  });

  it('a click in the box does not open the session', async () => {
    given({ rows, editingId: 's-2' });
    const { user } = renderWithUser(<Home />);
    await user.click(renameBox());
    expect(store().view).toEqual({ kind: 'home' });
  });
});

describe('the filter chips', () => {
  it('show the effective clauses; a saved view with working filters is marked and can be saved or reset', async () => {
    backend().answer('save_view', null);
    backend().answer('list_views', [bugs]);
    given({ rows, views: [bugs], activeViewId: 'v-bugs' });
    const { user } = renderWithUser(<Home />);
    const chip = () => document.querySelector('.fchip') as HTMLElement;
    expect(chip().textContent).toBe('Labelis any ofbug');
    expect(screen.queryByText('изменено')).toBeNull();
    await user.click(within(chip()).getByTitle('Переключить оператор'));
    expect(chip().textContent).toBe('Labelis notbug');
    expect(screen.getByText('изменено')).toBeTruthy();
    await user.click(screen.getByRole('button', { name: 'Сбросить' }));
    expect(store().workingFilters).toBeNull();
    await user.click(within(chip()).getByTitle('Снять фильтр'));
    expect(store().workingFilters).toEqual([]);
    expect(document.querySelector('.fchip')).toBeNull();
    await user.click(screen.getByRole('button', { name: 'Сохранить в view' }));
    await act(settle);
    expect(backend().callsOf('save_view')[0]?.args).toEqual({ view: { ...bugs, filters: '[]' } });
  });

  it('never mark a built-in view as modified; values and the add chip open the picker', async () => {
    given({ rows, workingFilters: [clause('repo', 'in', 'selvo', 'orrin')] });
    const { user } = renderWithUser(<Home />);
    expect(screen.queryByText('изменено')).toBeNull();
    await user.click(screen.getByTitle('Править значения'));
    expect(store().modal).toEqual({ kind: 'filter-picker', prop: 'repo' });
    await user.click(screen.getByRole('button', { name: 'фильтр F' }));
    expect(store().modal).toEqual({ kind: 'filter-picker' });
  });
});

describe('the header and the footer', () => {
  it('toggle the panel, open the wizard, and show the waiting count and the connection', async () => {
    given({ rows, version: '0.10.1', live: snapshotOf([liveSession('s-1', { status_word: 'ready_for_input' })]) });
    const { user } = renderWithUser(<Home />);
    const footer = document.querySelector('.footer') as HTMLElement;
    expect(footer.textContent).toContain('1 ждут ответа');
    expect(within(footer).getByText('connected @ 0.10.1').className).toBe('conn');
    await user.click(screen.getByTitle('Настройка вида · ⇧V'));
    expect(store().inspector).toBe(true);
    expect(screen.getByTitle('Настройка вида · ⇧V').className).toBe('insp-btn on');
    await user.click(screen.getByRole('button', { name: /Create/ }));
    expect(store().modal).toEqual({ kind: 'create' });
    act(() => given({ connected: false, live: null }));
    expect(footer.textContent).toContain('все под контролем');
    expect(within(footer).getByText('offline · ядро недоступно').className).toBe('conn off');
  });

  it('show the update notice only while an update is available; it opens the settings', async () => {
    const { user } = renderWithUser(<Home />);
    expect(screen.queryByText(/доступна/)).toBeNull();
    act(() => useUpdaterStore.setState({ state: { kind: 'available', version: '0.11.0' } }));
    try {
      const notice = screen.getByRole('button', { name: '↓ 0.11.0 доступна' });
      expect(notice.title).toBe('Доступен kelm 0.11.0 — открыть настройки');
      await user.click(notice);
      expect(store().modal).toEqual({ kind: 'settings' });
      act(() => useUpdaterStore.setState({ state: { kind: 'downloading', percent: 10 } }));
      expect(screen.queryByText(/доступна/)).toBeNull();
    } finally {
      useUpdaterStore.setState({ state: { kind: 'idle' } });
    }
  });
});
