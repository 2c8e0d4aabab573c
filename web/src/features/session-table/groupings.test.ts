import { describe, expect, it } from 'vitest';

import { liveSession, sessionRow, snapshotOf } from '../../testing/session-rows';
import type { SessionRecord } from '../../types/records';
import { fillFixedGroups, groupRows, orderRows } from './groupings';
import { statusOrder } from './status-words';

type Summary = [key: string, label: string | null, color: string, square: boolean, ids: string[]];
const summary = (rows: SessionRecord[], grouping: string, order = 'manual', snapshot = null as never) =>
  groupRows(rows, grouping, order, snapshot).map(
    (g): Summary => [g.key, g.label, g.color, g.square, g.items.map((r) => r.id)],
  );

const r = sessionRow;

describe('groupRows', () => {
  it.each<[string, SessionRecord[], string, Summary[]]>([
    [
      'no grouping: one group, label null',
      [r({ id: 'a' }), r({ id: 'b' })],
      'none',
      [['all', null, '#6f6f78', false, ['a', 'b']]],
    ],
    ['an unknown grouping shows the rows ungrouped', [r({ id: 'a' })], 'repo', [['all', null, '#6f6f78', false, ['a']]]],
    [
      'label: the first label only, rows without one last whatever the size',
      [
        r({ id: 'a', labels: ['b', 'a'] }),
        r({ id: 'n1' }),
        r({ id: 'n2' }),
        r({ id: 'c', labels: ['a'] }),
        r({ id: 'n3' }),
      ],
      'label',
      [
        ['b', 'b', '#5fd08a', false, ['a']],
        ['a', 'a', '#5fd08a', false, ['c']],
        ['__none__', 'Без лейбла', '#6f6f78', false, ['n1', 'n2', 'n3']],
      ],
    ],
    [
      'groups of equal size keep the order of their first rows; larger groups first',
      [
        r({ id: '1', initiative: 'Вход' }),
        r({ id: '2', initiative: 'Биллинг' }),
        r({ id: '3', initiative: 'Отчёты' }),
        r({ id: '4', initiative: 'Отчёты' }),
      ],
      'initiative',
      [
        ['Отчёты', 'Отчёты', '#c8a6ff', false, ['3', '4']],
        ['Вход', 'Вход', '#c8a6ff', false, ['1']],
        ['Биллинг', 'Биллинг', '#c8a6ff', false, ['2']],
      ],
    ],
    [
      'project: no project is "Без проекта (standalone)"',
      [r({ id: 'a' }), r({ id: 'b', project_name: 'Kelm' })],
      'project',
      [
        ['Kelm', 'Kelm', '#9cc0ff', false, ['b']],
        ['__none__', 'Без проекта (standalone)', '#6f6f78', false, ['a']],
      ],
    ],
    [
      'status: only the words that occur, in status order; a word outside the table comes first',
      [
        r({ id: 'p', status_word: 'paused' }),
        r({ id: 'w', status_word: 'waiting_approval' }),
        r({ id: 'x', status_word: 'exploded' }),
        r({ id: 'd', status_word: 'draft' }),
      ],
      'status',
      [
        ['exploded', 'exploded', '#6f6f78', false, ['x']],
        ['waiting_approval', 'согласование', 'var(--warn)', false, ['w']],
        ['draft', 'черновик', 'var(--text-3)', false, ['d']],
        ['paused', 'пауза', 'var(--text-3)', false, ['p']],
      ],
    ],
    [
      'priority: an absent priority is "0", last; square dots; Urgent in red',
      [
        r({ id: 'none', priority: null as never }),
        r({ id: 'low', priority: 4 }),
        r({ id: 'urgent', priority: 1 }),
        r({ id: 'zero', priority: 0 }),
      ],
      'priority',
      [
        ['1', 'Urgent', '#ff6b6b', true, ['urgent']],
        ['4', 'Low', 'var(--text-2)', true, ['low']],
        ['0', 'Без приоритета', '#6f6f78', true, ['none', 'zero']],
      ],
    ],
    [
      'kind: the session type unless it is "task" or empty, else the kind',
      [
        r({ id: 'h', session_type: 'hunt', kind: 'Issue' }),
        r({ id: 't', session_type: 'task', kind: 'Issue' }),
        r({ id: 'e', session_type: '', kind: 'Project' }),
      ],
      'kind',
      [
        ['hunt', 'hunt', '#9cc0ff', false, ['h']],
        ['Issue', 'Issue', '#9cc0ff', false, ['t']],
        ['Project', 'Project', '#9cc0ff', false, ['e']],
      ],
    ],
  ])('%s', (_name, rows, grouping, expected) => {
    expect(summary(rows, grouping)).toEqual(expected);
  });

  it('groups by the live status word of the snapshot', () => {
    const rows = [r({ id: 's-1', status_word: 'paused' }), r({ id: 's-2', status_word: 'paused' })];
    const snapshot = snapshotOf([liveSession('s-1', { status_word: 'waiting_approval' }), liveSession('s-2:web')]);
    expect(summary(rows, 'status', 'manual', snapshot as never).map((g) => [g[0], g[4]])).toEqual([
      ['waiting_approval', ['s-1']],
      ['paused', ['s-2']],
    ]);
  });
});

describe('orderRows', () => {
  const rows = [
    r({ id: 'a', title: 'яблоко', priority: 0 }),
    r({ id: 'b', title: 'apple', priority: 3 }),
    r({ id: 'c', title: 'Ёлка', priority: 1 }),
    r({ id: 'd', title: 'ель', priority: 3 }),
    r({ id: 'e', title: 'Елка', priority: 7 }),
  ];
  it.each<[string, string[]]>([
    ['manual', ['a', 'b', 'c', 'd', 'e']],
    ['an unknown order', ['a', 'b', 'c', 'd', 'e']],
    // most urgent first; equal ranks (Medium twice, none twice) keep their order
    ['priority', ['c', 'b', 'd', 'a', 'e']],
    // the "ru" collation: Cyrillic before Latin, е and ё together, case after letter
    ['alpha', ['e', 'c', 'd', 'a', 'b']],
  ])('%s', (order, expected) => {
    expect(orderRows(rows, order).map((row) => row.id)).toEqual(expected);
  });

  it('applies inside each group', () => {
    const grouped = groupRows(
      [r({ id: '1', title: 'б', labels: ['x'] }), r({ id: '2', title: 'а', labels: ['x'] }), r({ id: '3', title: 'в' })],
      'label',
      'alpha',
      null,
    );
    expect(grouped.map((g) => g.items.map((row) => row.id))).toEqual([['2', '1'], ['3']]);
  });
});

describe('fillFixedGroups', () => {
  it('a status board has all nine columns in status order, empty ones included, and none outside', () => {
    const rows = [r({ id: 'a', status_word: 'completed' }), r({ id: 'b', status_word: 'exploded' })];
    const board = fillFixedGroups(groupRows(rows, 'status', 'manual', null), 'status');
    expect(board.map((g) => g.key)).toEqual(statusOrder);
    expect(board.find((g) => g.key === 'completed')?.items.map((row) => row.id)).toEqual(['a']);
    expect(board.find((g) => g.key === 'draft')).toEqual({
      key: 'draft',
      label: 'черновик',
      color: 'var(--text-3)',
      square: false,
      items: [],
    });
  });

  it('a priority board has five columns; other groupings pass unchanged', () => {
    const board = fillFixedGroups([], 'priority');
    expect(board.map((g) => [g.key, g.label])).toEqual([
      ['1', 'Urgent'],
      ['2', 'High'],
      ['3', 'Medium'],
      ['4', 'Low'],
      ['0', 'Без приоритета'],
    ]);
    const byInitiative = groupRows([], 'initiative', 'manual', null);
    expect(fillFixedGroups(byInitiative, 'initiative')).toEqual([]);
  });
});
