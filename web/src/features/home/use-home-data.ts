// The home screen's derived lists. The store's derived functions build a new
// list on every call, so each hook selects their inputs and rebuilds only
// when one of those changes.

import { useMemo } from 'react';
import { useShallow } from 'zustand/react/shallow';

import { useAppStore } from '../../store/app-store';
import type { AppState } from '../../store/app-state';
import { effectiveWidth, type ColumnEntry, type ColumnId, columnOf } from '../session-table/columns';
import type { FilterClause } from '../session-table/filters';
import type { RowGroup } from '../session-table/groupings';
import { isSystemViewId } from '../session-table/system-views';
import type { SessionRecord } from '../../types/records';

const state = () => useAppStore.getState();

const usesStatus = (clauses: readonly FilterClause[]) => clauses.some((clause) => clause.prop === 'status');

/**
 * Whether the active view's rows or groups follow the live status words: a
 * status filter, or grouping by status (a board without grouping too). Only
 * then does a new snapshot change them.
 */
function displayFollowsLive(s: AppState): boolean {
  const { mode, group } = s.display;
  if (group === 'status' || (mode === 'board' && group === 'none')) return true;
  return usesStatus(s.workingFilters ?? s.effectiveFilters());
}

// A heuristic that may say yes too often (a label named "status"), which only
// costs a recount.
const filtersTextUsesStatus = (filters: string) => filters.includes('"status"');

function activeDefinitionFollowsLive(s: AppState): boolean {
  const view = s.views.find((candidate) => candidate.id === s.activeViewId);
  return view !== undefined && filtersTextUsesStatus(view.filters);
}

/** The active view's rows, working filters applied, in groups and display order. */
export function useDisplayGroups(): RowGroup[] {
  const inputs = useAppStore(
    useShallow((s) => [
      s.rows,
      displayFollowsLive(s) ? s.live : null,
      s.views,
      s.activeViewId,
      s.workingFilters,
      s.display.mode,
      s.display.group,
      s.display.order,
    ]),
  );
  return useMemo(() => state().displayGroups(), inputs);
}

/** The rows of displayGroups, group after group: what the cursor counts in. */
export function useDisplayRows(groups: readonly RowGroup[]): SessionRecord[] {
  return useMemo(() => groups.flatMap((group) => group.items), [groups]);
}

/** How many rows each view holds by its saved definition, working filters aside. */
export function useTabCounts(): ReadonlyMap<string, number> {
  // Only a saved view with a status filter counts differently after a snapshot.
  const inputs = useAppStore(
    useShallow((s) => [s.rows, s.views.some((view) => filtersTextUsesStatus(view.filters)) ? s.live : null, s.views]),
  );
  return useMemo(() => {
    const counts = new Map<string, number>();
    for (const id of state().viewOrder()) counts.set(id, state().rowsForView(id).length);
    return counts;
  }, inputs);
}

/** Whether the active view holds no rows by its saved definition. */
export function useActiveViewEmpty(): boolean {
  const inputs = useAppStore(
    useShallow((s) => [s.rows, activeDefinitionFollowsLive(s) ? s.live : null, s.views, s.activeViewId]),
  );
  return useMemo(() => state().rowsForView(state().activeViewId).length === 0, inputs);
}

/** Asked on every change of the store (it is cheap), drawn again only when the number changes. */
export function useWaitingCount(): number {
  return useAppStore((s) => s.waitingCount());
}

export function useEffectiveFilters(): FilterClause[] {
  const inputs = useAppStore(useShallow((s) => [s.views, s.activeViewId, s.workingFilters]));
  return useMemo(() => state().effectiveFilters(), inputs);
}

/** The active saved view counts as modified while working filters are set. */
export function useActiveViewModified(): boolean {
  return useAppStore(
    (s) => s.workingFilters !== null && !isSystemViewId(s.activeViewId) && s.views.some((v) => v.id === s.activeViewId),
  );
}

export interface ShownColumn {
  id: ColumnId;
  label: string;
  width: number;
  min: number;
  /** The cells' size, one object per column for every row. */
  style: { flexBasis: number; width: number };
}

/** The columns the table shows: entries that are on, in display order, at their widths. */
export function shownColumns(cols: readonly ColumnEntry[]): ShownColumn[] {
  const shown: ShownColumn[] = [];
  for (const entry of cols) {
    const column = columnOf(entry.id);
    if (entry.on && column !== undefined) {
      const width = effectiveWidth(entry);
      shown.push({ id: column.id, label: column.label, width, min: column.min, style: { flexBasis: width, width } });
    }
  }
  return shown;
}

export function useShownColumns(): ShownColumn[] {
  const cols = useAppStore((s) => s.display.cols);
  return useMemo(() => shownColumns(cols), [cols]);
}
