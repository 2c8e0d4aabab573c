import { screen, within } from '@testing-library/react';
import { describe, expect, it } from 'vitest';

import { given, renderWithUser } from '../../testing/home-harness';
import { sessionRow } from '../../testing/session-rows';
import { store, useStoreHarness } from '../../testing/store-harness';
import { defaultDisplay, type ColumnEntry } from '../session-table/columns';
import { Home } from './home';

useStoreHarness();

const board = (group = 'none', cols: ColumnEntry[] = defaultDisplay().cols) => ({ ...defaultDisplay(), mode: 'board' as const, group, cols });
const columnHeads = () =>
  [...document.querySelectorAll('.bcol')].map((col) => [
    col.querySelector('.grp-cap')?.textContent,
    col.querySelectorAll('.bcard').length || col.querySelector('.empty-col')?.textContent,
  ]);
const withAll = defaultDisplay().cols.map((entry) => ({ ...entry, on: true }));

describe('the board', () => {
  it('ungrouped, shows the nine status columns in status order, empty ones reading "Пусто"', () => {
    given({
      rows: [sessionRow({ id: 'a', status_word: 'completed' }), sessionRow({ id: 'b', status_word: 'waiting_approval' })],
      display: board(),
    });
    renderWithUser(<Home />);
    expect(columnHeads()).toEqual([
      ['согласование', 1],
      ['ждёт ввода', 'Пусто'],
      ['исполнение', 'Пусто'],
      ['план', 'Пусто'],
      ['в очереди', 'Пусто'],
      ['черновик', 'Пусто'],
      ['пауза', 'Пусто'],
      ['готово', 1],
      ['архив', 'Пусто'],
    ]);
    // The cards leave out the status the column already says.
    expect(document.querySelector('.bcard .stw')).toBeNull();
  });

  it('by priority: five columns, Urgent first; by initiative with no rows: no column at all', () => {
    given({ rows: [sessionRow({ id: 'a', priority: 3 }), sessionRow({ id: 'b', priority: 1 })], display: board('priority') });
    const { rerender } = renderWithUser(<Home />);
    expect(columnHeads()).toEqual([
      ['Urgent', 1],
      ['High', 'Пусто'],
      ['Medium', 1],
      ['Low', 'Пусто'],
      ['Без приоритета', 'Пусто'],
    ]);
    given({ rows: [], display: board('initiative') });
    rerender(<Home />);
    expect(document.querySelectorAll('.bcol')).toHaveLength(0);
  });

  it('counts the cursor column by column; hover moves it, a click opens the session', async () => {
    given({
      rows: [
        sessionRow({ id: 'p1', status_word: 'paused' }),
        sessionRow({ id: 'w1', status_word: 'waiting_approval' }),
        sessionRow({ id: 'p2', status_word: 'paused' }),
      ],
      display: board(),
      cursorIdx: 2,
    });
    const { user } = renderWithUser(<Home />);
    const cards = () => [...document.querySelectorAll('.bcard')].map((card) => `${card.getAttribute('data-session-id')}${card.classList.contains('cursor') ? '*' : ''}`);
    expect(cards()).toEqual(['w1', 'p1', 'p2*']);
    await user.pointer({ target: document.querySelector('[data-session-id="w1"]') as HTMLElement, coords: { clientX: 3, clientY: 4 } });
    expect(store().cursorIdx).toBe(0);
    await user.click(document.querySelector('[data-session-id="p1"]') as HTMLElement);
    expect(store().view).toEqual({ kind: 'session', id: 'p1' });
  });

  it.each<[string, string, string]>([
    ['by label hides the labels', 'label', '.labels'],
    ['by kind hides the type or kind pill', 'kind', '.type-pill, .kind-pill'],
    ['by priority hides the priority', 'priority', '.prio'],
  ])('a board grouped %s', (_name, group, selector) => {
    given({ rows: [sessionRow({ id: 'a', labels: ['bug'], session_type: 'hunt', priority: 2 })], display: board(group, withAll) });
    renderWithUser(<Home />);
    const card = document.querySelector('.bcard') as HTMLElement;
    expect(card.querySelector(selector)).toBeNull();
    expect(card.querySelector('.stw')).not.toBeNull();
  });

  it('a card shows its parts as the properties say; a session without a key is "standalone"', () => {
    given({
      rows: [
        sessionRow({ id: 'a', key: '', title: 'Без ключа', labels: ['a', 'b', 'c', 'd', 'e'], repos: ['selvo', 'orrin', 'pellion'], initiative: 'Вход', created_at: 0, last_activity: 0 }),
      ],
      display: board('repo', withAll),
      liveActivity: { a: 'Bash make' },
    });
    renderWithUser(<Home />);
    const card = document.querySelector('.bcard') as HTMLElement;
    expect(within(card).getByText('standalone').className).toBe('dash');
    expect(card.querySelector('.bt')?.textContent).toBe('Без ключа');
    expect(card.querySelector('.bact')?.textContent).toBe('Bash make');
    expect([...card.querySelectorAll('.lbl')].map((l) => l.textContent)).toEqual(['a', 'b', 'c', 'd']);
    expect([...card.querySelectorAll('.bfoot .repo-chip')].map((r) => r.textContent)).toEqual(['selvo', 'orrin']);
    expect(card.querySelector('.pill.init')?.textContent).toBe('Вход');
    expect(card.querySelector('.pill.proj')).toBeNull();
    expect(within(card).getByText('— · —')).toBeTruthy();
    expect(screen.getByText('Все')).toBeTruthy();
  });
});
