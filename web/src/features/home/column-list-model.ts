// The view inspector's column list: reordering by drag, hiding and adding
// back, over the full list of column entries (hidden ones keep their places).

import type { ColumnEntry } from '../session-table/columns';
import { columnOf } from '../session-table/columns';

/** Rows of the shown list are placed at this pitch. */
export const COLUMN_ROW_PITCH = 44;

const isShown = (entry: ColumnEntry) => entry.on && columnOf(entry.id) !== undefined;

export function shownEntries(cols: readonly ColumnEntry[]): ColumnEntry[] {
  return cols.filter(isShown);
}

export function hiddenEntries(cols: readonly ColumnEntry[]): ColumnEntry[] {
  return cols.filter((entry) => !isShown(entry));
}

/** Where a drag that started at `start` and travelled `dy` pixels would drop. */
export function dragTarget(start: number, dy: number, count: number): number {
  return Math.min(count - 1, Math.max(0, start + Math.round(dy / COLUMN_ROW_PITCH)));
}

/**
 * The vertical offset of shown row `index` while row `start` is dragged
 * toward `target`: rows in between move one pitch toward the vacated place.
 */
export function rowOffset(index: number, drag: { start: number; target: number; dy: number } | null): number {
  const base = index * COLUMN_ROW_PITCH;
  if (drag === null) return base;
  const { start, target, dy } = drag;
  if (index === start) return start * COLUMN_ROW_PITCH + dy;
  if (start < target && index > start && index <= target) return base - COLUMN_ROW_PITCH;
  if (target < start && index >= target && index < start) return base + COLUMN_ROW_PITCH;
  return base;
}

/**
 * The full list after moving shown row `from` to shown position `to`: the
 * new shown order is written back into the slots shown entries occupy.
 */
export function moveShown(cols: readonly ColumnEntry[], from: number, to: number): ColumnEntry[] {
  const slots: number[] = [];
  cols.forEach((entry, i) => {
    if (isShown(entry)) slots.push(i);
  });
  if (from === to || from < 0 || to < 0 || from >= slots.length || to >= slots.length) return [...cols];
  const shown = slots.map((slot) => cols[slot] as ColumnEntry);
  const [moved] = shown.splice(from, 1);
  shown.splice(to, 0, moved as ColumnEntry);
  const next = [...cols];
  slots.forEach((slot, i) => {
    next[slot] = shown[i] as ColumnEntry;
  });
  return next;
}

export function hideColumn(cols: readonly ColumnEntry[], id: string): ColumnEntry[] {
  return cols.map((entry) => (entry.id === id ? { ...entry, on: false } : entry));
}

/** A hidden entry, shown again right after the last shown one (first when none is). */
export function showColumn(cols: readonly ColumnEntry[], id: string): ColumnEntry[] {
  const entry = cols.find((candidate) => candidate.id === id);
  if (entry === undefined) return [...cols];
  const rest = cols.filter((candidate) => candidate !== entry);
  let lastShown = -1;
  rest.forEach((candidate, i) => {
    if (isShown(candidate)) lastShown = i;
  });
  rest.splice(lastShown + 1, 0, { ...entry, on: true });
  return rest;
}

export function toggleColumn(cols: readonly ColumnEntry[], id: string): ColumnEntry[] {
  return cols.map((entry) => (entry.id === id ? { ...entry, on: !entry.on } : entry));
}
