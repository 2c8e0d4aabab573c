// What the board shows: its columns and which properties its cards carry.

import type { ColumnEntry, ColumnId } from '../session-table/columns';
import { fillFixedGroups, type RowGroup } from '../session-table/groupings';

/** The board groups by status when the view is ungrouped. */
export function boardGrouping(group: string): string {
  return group === 'none' ? 'status' : group;
}

/** One column per group; status and priority boards show every fixed column. */
export function boardColumns(groups: readonly RowGroup[], group: string): RowGroup[] {
  return fillFixedGroups(groups, boardGrouping(group));
}

// The property a grouping already says, which its cards then leave out.
const PROPERTY_OF_GROUPING: Readonly<Record<string, ColumnId>> = {
  status: 'status',
  initiative: 'initiative',
  project: 'project',
  priority: 'priority',
  kind: 'kind',
  label: 'labels',
};

/** The properties a card shows: those switched on, less the one the board groups by. */
export function cardProperties(cols: readonly ColumnEntry[], group: string): ReadonlySet<ColumnId> {
  const grouping = boardGrouping(group);
  const grouped = Object.hasOwn(PROPERTY_OF_GROUPING, grouping) ? PROPERTY_OF_GROUPING[grouping] : undefined;
  return new Set(cols.filter((entry) => entry.on && entry.id !== grouped).map((entry) => entry.id));
}
