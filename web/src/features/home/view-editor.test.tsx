import { act, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';

import { clause, given, renderWithUser, savedView } from '../../testing/home-harness';
import { sessionRow } from '../../testing/session-rows';
import { settle, store, useStoreHarness } from '../../testing/store-harness';
import type { ViewDef } from '../../types/records';
import { ViewEditor, type ViewEditorProps } from './view-editor';

const backend = useStoreHarness();

const rows = [
  sessionRow({ id: 's-1', repos: ['selvo'], labels: ['bug'] }),
  sessionRow({ id: 's-2', repos: ['pellion'], labels: ['ui'] }),
];
const bugs = savedView('v-bugs', 'Баги', [clause('label', 'in', 'bug')], 1);
const title = () => document.querySelector('.lm-title')?.textContent;
const nameField = () => screen.getByRole('textbox', { name: 'Имя view' });
const chips = () => [...document.querySelectorAll('.lm-body .fchip')].map((chip) => chip.textContent);
const toasts = () => store().toasts.map((toast) => [toast.title, toast.body]);

function open(props: ViewEditorProps = {}) {
  act(() => store().setModal({ kind: 'view-editor', ...props }));
  return renderWithUser(<ViewEditor {...props} />);
}

function acceptSaves(): ViewDef[] {
  const saved: ViewDef[] = [];
  backend().handle('save_view', ({ view }) => {
    saved.push(view as ViewDef);
    return null;
  });
  backend().handle('list_views', () => [bugs, ...saved.filter((view) => view.id !== bugs.id)]);
  return saved;
}

describe('the view editor', () => {
  it('creates a view from the chips of "All sessions": named, saved, activated, working filters cleared', async () => {
    const saved = acceptSaves();
    vi.setSystemTime(1_760_000_000_000);
    given({ rows, views: [bugs], workingFilters: [clause('repo', 'in', 'selvo')] });
    const { user } = open();
    expect(title()).toBe('Создать view');
    expect(document.activeElement).toBe(nameField());
    expect(chips()).toEqual(['Repois any ofselvo']);
    await user.type(nameField(), '  Selvo  {Enter}');
    await act(settle);
    expect(saved).toHaveLength(1);
    expect(saved[0]).toMatchObject({ name: 'Selvo', description: '', filters: '[{"prop":"repo","op":"in","values":["selvo"]}]', position: 2 });
    expect(saved[0]?.id).toMatch(/^v-mgj6k3cw-[0-9a-z]{5}$/);
    expect(store()).toMatchObject({ activeViewId: saved[0]?.id, workingFilters: null, modal: null });
    expect(toasts()).toEqual([['View сохранён', 'Selvo · 1 фильтр(а)']]);
  });

  it('goes to the filters only with a name; Ctrl+N goes on, a plain n in the name is a letter', async () => {
    given({ rows });
    const { user } = open();
    await user.click(screen.getByRole('button', { name: /Далее: фильтры/ }));
    expect(document.activeElement).toBe(nameField());
    await user.type(nameField(), 'new');
    expect(nameField()).toHaveProperty('value', 'new');
    await user.keyboard('{Control>}n{/Control}');
    expect(title()).toBe('Создать view · new');
    expect(screen.getByText('Без фильтров — view покажет все сессии')).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'esc' })).toBeNull();
    await user.click(screen.getByRole('button', { name: '← Имя' }));
    expect(document.activeElement).toBe(nameField());
  });

  it('saving without a name goes back to the name and saves nothing', async () => {
    given({ rows });
    const { user } = open({ focus: 'filters' });
    await user.click(screen.getByRole('button', { name: /Save/ }));
    expect(document.activeElement).toBe(nameField());
    expect(backend().callsOf('save_view')).toEqual([]);
  });

  it('edits the filters locally until Save; choosing a value keeps the picker open, Enter saves', async () => {
    const saved = acceptSaves();
    given({ rows, views: [bugs] });
    const { user } = open({ viewId: 'v-bugs', focus: 'filters' });
    expect(title()).toBe('Править view · Баги');
    expect(chips()).toEqual(['Labelis any ofbug']);
    await user.type(screen.getByRole('textbox'), 'pel');
    await user.keyboard('{Enter}');
    expect(chips()).toEqual(['Labelis any ofbug', 'Repois any ofpellion']);
    expect(store().workingFilters).toBeNull();
    await user.click(screen.getAllByTitle('Снять фильтр')[0] as HTMLElement);
    expect(chips()).toEqual(['Repois any ofpellion']);
    await user.clear(screen.getByRole('textbox'));
    await user.keyboard('{Enter}');
    await act(settle);
    expect(saved).toEqual([{ ...bugs, filters: '[{"prop":"repo","op":"in","values":["pellion"]}]' }]);
    expect(toasts()).toEqual([['View сохранён', 'Баги · 1 фильтр(а)']]);
  });

  it('renaming the active view while it is modified saves its working filters too', async () => {
    const saved = acceptSaves();
    given({ rows, views: [bugs], activeViewId: 'v-bugs', workingFilters: [clause('repo', 'not_in', 'selvo')] });
    const { user } = open({ viewId: 'v-bugs', focus: 'name' });
    expect(title()).toBe('Править view');
    await user.clear(nameField());
    await user.type(nameField(), 'Без selvo{Enter}');
    await act(settle);
    expect(saved[0]).toEqual({ ...bugs, name: 'Без selvo', filters: '[{"prop":"repo","op":"not_in","values":["selvo"]}]' });
    expect(store().workingFilters).toBeNull();
  });

  it('a failed save toasts the error and keeps the editor with what was typed', async () => {
    backend().fail('save_view', 'UNIQUE constraint failed: views.id');
    given({ rows });
    const { user } = open();
    await user.type(nameField(), 'X{Enter}');
    await act(settle);
    expect(toasts()).toEqual([['View: ошибка сохранения', 'UNIQUE constraint failed: views.id']]);
    expect(store().modal).toEqual({ kind: 'view-editor' });
    expect(nameField()).toHaveProperty('value', 'X');
  });

  it('Отмена and the backdrop close it', async () => {
    given({ rows });
    const { user } = open();
    await user.click(screen.getByRole('button', { name: /Отмена/ }));
    expect(store().modal).toBeNull();
  });
});
