// Ordering and grouping of the session rows, for the table and the board.

import type { SessionRecord, Snapshot } from '../../types/records';
import { ruCollator } from './collation';
import { liveStatusWord } from './live-status-word';
import { priorityOf } from './priorities';
import { statusOrder, statusWords } from './status-words';

export type GroupingId = 'status' | 'initiative' | 'project' | 'priority' | 'label' | 'kind';
export type RowOrder = 'manual' | 'priority' | 'alpha';

/** The key of rows that have no value for the grouping. */
export const NO_VALUE_KEY = '__none__';
const NO_VALUE_COLOR = '#6f6f78';

export interface GroupLook {
  label: string;
  color: string;
  square: boolean;
}

export interface Grouping {
  id: GroupingId;
  label: string;
  keyOf(row: SessionRecord, snapshot: Snapshot | null): string;
  /** Keys in their fixed order, for groupings with a closed set of values. */
  fixedOrder?: readonly string[];
  look(key: string): GroupLook;
}

const round = (label: string, color: string): GroupLook => ({ label, color, square: false });

function named(noneLabel: string, color: string) {
  return (key: string) => (key === NO_VALUE_KEY ? round(noneLabel, NO_VALUE_COLOR) : round(key, color));
}

const orNone = (value: string) => (value === '' ? NO_VALUE_KEY : value);

export const groupings: readonly Grouping[] = [
  {
    id: 'status',
    label: 'Статус',
    keyOf: (row, snapshot) => liveStatusWord(row, snapshot),
    fixedOrder: statusOrder,
    look: (key) => {
      const known = Object.hasOwn(statusWords, key) ? statusWords[key] : undefined;
      return known === undefined ? round(key, NO_VALUE_COLOR) : round(known.label, known.color);
    },
  },
  {
    id: 'initiative',
    label: 'Инициатива',
    keyOf: (row) => orNone(row.initiative),
    look: named('Без инициативы', '#c8a6ff'),
  },
  {
    id: 'project',
    label: 'Проект',
    keyOf: (row) => orNone(row.project_name),
    look: named('Без проекта (standalone)', '#9cc0ff'),
  },
  {
    id: 'priority',
    label: 'Приоритет',
    keyOf: (row) => (typeof row.priority === 'number' ? String(row.priority) : '0'),
    fixedOrder: ['1', '2', '3', '4', '0'],
    look: (key) => ({
      label: priorityOf(Number(key)).label,
      color: key === '1' ? '#ff6b6b' : key === '0' ? NO_VALUE_COLOR : 'var(--text-2)',
      square: true,
    }),
  },
  {
    id: 'label',
    label: 'Лейбл',
    keyOf: (row) => row.labels?.[0] ?? NO_VALUE_KEY,
    look: named('Без лейбла', '#5fd08a'),
  },
  {
    id: 'kind',
    label: 'Цель',
    keyOf: (row) => (row.session_type && row.session_type !== 'task' ? row.session_type : row.kind),
    look: (key) => round(key, '#9cc0ff'),
  },
];

const groupingById = new Map<string, Grouping>(groupings.map((grouping) => [grouping.id, grouping]));

export function groupingOf(id: string): Grouping | undefined {
  return groupingById.get(id);
}

export interface Choice<T extends string> {
  id: T;
  label: string;
}

export const groupingChoices: readonly Choice<GroupingId | 'none'>[] = [
  { id: 'none', label: 'Нет' },
  ...groupings.map(({ id, label }) => ({ id, label })),
];

export const orderChoices: readonly Choice<RowOrder>[] = [
  { id: 'manual', label: 'Вручную' },
  { id: 'priority', label: 'Приоритет' },
  { id: 'alpha', label: 'Алфавит' },
];

/** Rows inside one group in the chosen order; both sorts are stable. */
export function orderRows(rows: readonly SessionRecord[], order: string): SessionRecord[] {
  if (order === 'priority') {
    return rows.toSorted((a, b) => priorityOf(a.priority).rank - priorityOf(b.priority).rank);
  }
  if (order === 'alpha') return rows.toSorted((a, b) => ruCollator.compare(a.title, b.title));
  return [...rows];
}

export interface RowGroup {
  key: string;
  /** Null for the one group of an ungrouped table. */
  label: string | null;
  color: string;
  square: boolean;
  items: SessionRecord[];
}

function fixedPosition(fixedOrder: readonly string[], key: string): number {
  return fixedOrder.indexOf(key);
}

/** The rows in groups, groups and rows each in their order. */
export function groupRows(
  rows: readonly SessionRecord[],
  groupingId: string,
  order: string,
  snapshot: Snapshot | null,
): RowGroup[] {
  const grouping = groupingOf(groupingId);
  if (grouping === undefined) {
    return [{ key: 'all', label: null, color: NO_VALUE_COLOR, square: false, items: orderRows(rows, order) }];
  }
  // A Map lists the keys in order of first appearance.
  const byKey = new Map<string, SessionRecord[]>();
  for (const row of rows) {
    const key = grouping.keyOf(row, snapshot);
    const members = byKey.get(key);
    if (members === undefined) byKey.set(key, [row]);
    else members.push(row);
  }
  const entries = [...byKey];
  const { fixedOrder } = grouping;
  if (fixedOrder !== undefined) {
    // A key outside the fixed order counts as -1 and comes first.
    entries.sort(([a], [b]) => fixedPosition(fixedOrder, a) - fixedPosition(fixedOrder, b));
  } else {
    entries.sort(([keyA, a], [keyB, b]) => {
      const noneA = keyA === NO_VALUE_KEY;
      const noneB = keyB === NO_VALUE_KEY;
      if (noneA !== noneB) return noneA ? 1 : -1;
      return b.length - a.length;
    });
  }
  return entries.map(([key, members]) => ({ key, ...grouping.look(key), items: orderRows(members, order) }));
}

/**
 * Board columns: for a grouping with a fixed order, exactly one group per
 * fixed key, empty where no row has it; other groupings pass unchanged.
 */
export function fillFixedGroups(groups: readonly RowGroup[], groupingId: string): RowGroup[] {
  const grouping = groupingOf(groupingId);
  if (grouping?.fixedOrder === undefined) return [...groups];
  const byKey = new Map(groups.map((group) => [group.key, group]));
  return grouping.fixedOrder.map(
    (key) => byKey.get(key) ?? { key, ...grouping.look(key), items: [] },
  );
}
