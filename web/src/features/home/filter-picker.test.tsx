import { act, screen } from '@testing-library/react';
import { describe, expect, it } from 'vitest';

import { clause, given, renderWithUser, savedView } from '../../testing/home-harness';
import { liveSession, sessionRow, snapshotOf } from '../../testing/session-rows';
import { store, useStoreHarness } from '../../testing/store-harness';
import { FilterPickerModal } from './filter-picker-modal';

useStoreHarness();

const rows = [
  sessionRow({ id: 's-1', repos: ['selvo'], labels: ['bug'], status_word: 'paused' }),
  sessionRow({ id: 's-2', repos: ['pellion', 'selvo'], labels: ['ui'], status_word: 'completed' }),
  sessionRow({ id: 's-3', repos: ['orrin-archived'], tab: 'archived', status_word: 'archived' }),
];
const options = () => screen.queryAllByRole('option').map((option) => option.textContent);
const selected = () => screen.getAllByRole('option').findIndex((option) => option.getAttribute('aria-selected') === 'true');
const field = () => screen.getByRole('textbox');
const open = (prop?: 'repo' | 'status') => {
  act(() => store().setModal(prop === undefined ? { kind: 'filter-picker' } : { kind: 'filter-picker', prop }));
  return renderWithUser(<FilterPickerModal prop={prop} />);
};

describe('the home screen\'s filter picker', () => {
  it('lists the properties, then values of any property; a value picked there is added and closes it', async () => {
    given({ rows, live: snapshotOf([liveSession('s-2', { status_word: 'waiting_approval' })]) });
    const { user } = open();
    expect(document.activeElement).toBe(field());
    expect(field().getAttribute('placeholder')).toBe('Add filter…');
    expect(options()).toHaveLength(8);
    await user.type(field(), 'sel');
    expect(options()).toEqual(['Repo › selvo']);
    await user.keyboard('{Enter}');
    expect(store().workingFilters).toEqual([clause('repo', 'in', 'selvo')]);
    expect(store().modal).toBeNull();
  });

  it('a value found only in archived sessions is not offered; "Ничего не найдено" when nothing matches', async () => {
    given({ rows });
    const { user } = open();
    await user.type(field(), 'orrin');
    expect(options()).toEqual([]);
    expect(screen.getByText('Ничего не найдено')).toBeTruthy();
  });

  it('inside a property, Space and Enter after an arrow toggle values; Enter on an empty query closes', async () => {
    given({ rows, views: [savedView('v-1', 'Мой', [clause('repo', 'not_in', 'pellion')])], activeViewId: 'v-1' });
    const { user } = open();
    await user.type(field(), 'Repo');
    await user.keyboard('{Enter}');
    expect(field().getAttribute('placeholder')).toBe('Значение…');
    expect(document.querySelector('.m-search .m-k')?.textContent).toBe('Repo');
    expect(options()).toEqual(['pellion', 'selvo']);
    // The current clause is the first of the prop, whatever its op.
    expect(document.querySelectorAll('.m-item svg')).toHaveLength(1);
    await user.keyboard(' ');
    expect(store().workingFilters).toEqual([]);
    await user.keyboard('{ArrowDown}{Enter}');
    expect(store().workingFilters).toEqual([clause('repo', 'in', 'selvo')]);
    expect(store().modal).not.toBeNull();
    await user.keyboard('{Control>}p{/Control}');
    expect(selected()).toBe(0);
    await user.type(field(), 'x');
    await user.clear(field());
    await user.keyboard('{Enter}');
    expect(store().modal).toBeNull();
  });

  it('opened on a prop starts in it; removing its last value removes the clause', async () => {
    given({ rows, workingFilters: [clause('repo', 'in', 'selvo'), clause('label', 'in', 'bug')] });
    const { user } = open('repo');
    expect(options()).toEqual(['pellion', 'selvo']);
    await user.click(screen.getByRole('option', { name: 'selvo' }));
    expect(store().workingFilters).toEqual([clause('label', 'in', 'bug')]);
    await user.click(screen.getByRole('option', { name: 'pellion' }));
    expect(store().workingFilters).toEqual([clause('label', 'in', 'bug'), clause('repo', 'in', 'pellion')]);
    expect(store().cursorIdx).toBe(0);
  });

  it('moves with the arrows and Ctrl+N within the list, never past its ends', async () => {
    given({ rows });
    const { user } = open('status');
    expect(options()).toEqual(['completed', 'paused']);
    await user.keyboard('{ArrowUp}');
    expect(selected()).toBe(0);
    await user.keyboard('{Control>}n{/Control}{ArrowDown}{ArrowDown}');
    expect(selected()).toBe(1);
  });

  it('a press on the backdrop and the esc button close it; a press on the panel does not', async () => {
    given({ rows });
    const { user } = open();
    await user.click(document.querySelector('.modal') as HTMLElement);
    expect(store().modal).not.toBeNull();
    await user.click(screen.getByRole('button', { name: 'esc' }));
    expect(store().modal).toBeNull();
    act(() => store().setModal({ kind: 'filter-picker' }));
    await user.click(document.querySelector('.overlay') as HTMLElement);
    expect(store().modal).toBeNull();
  });
});
