// Views, their filters and the rows they select.

import { liveStatusWord } from '../features/session-table/live-status-word';
import {
  flippedOp,
  matchesFilters,
  parseFilters,
  serializeFilters,
  upsertClause,
  type FilterClause,
} from '../features/session-table/filters';
import { groupRows } from '../features/session-table/groupings';
import { api } from '../lib/api';
import { prefs } from '../lib/prefs';
import type { SessionRecord, ViewDef } from '../types/records';
import type { AppActions, AppFields } from './app-state';
import { flushDisplaySave } from './display-slice';
import type { SliceContext } from './slice-context';

type ViewFields = Pick<AppFields, 'views' | 'activeViewId' | 'workingFilters' | 'linearValues' | 'cursorIdx'>;
type ViewActions = Pick<
  AppActions,
  | 'setActiveView'
  | 'cycleView'
  | 'viewOrder'
  | 'effectiveFilters'
  | 'setWorkingFilters'
  | 'upsertFilter'
  | 'removeFilterAt'
  | 'popFilter'
  | 'clearFilters'
  | 'toggleFilterOp'
  | 'saveViewDef'
  | 'deleteViewDef'
  | 'saveWorkingToActiveView'
  | 'setCursor'
  | 'viewRows'
  | 'rowsForView'
  | 'displayGroups'
  | 'displayRows'
>;

export function initialViewFields(): ViewFields {
  return {
    views: [],
    activeViewId: 'all',
    workingFilters: null,
    linearValues: { initiative: [], project: [] },
    cursorIdx: 0,
  };
}

export function createViewSlice(context: SliceContext): ViewActions {
  const { set, get } = context;
  const savedView = (id: string) => get().views.find((view) => view.id === id);
  const passes = (rows: readonly SessionRecord[], clauses: readonly FilterClause[]) => {
    const live = get().live;
    return rows.filter((row) => matchesFilters(row, clauses, liveStatusWord(row, live)));
  };
  const isArchived = (row: SessionRecord) => row.tab === 'archived';

  return {
    setActiveView: (id) => {
      // A display change still waiting is saved under the view it was made in.
      flushDisplaySave(context);
      set({ activeViewId: id, cursorIdx: 0, workingFilters: null });
      prefs.setActiveViewId(id).catch(() => {});
      void get().loadDisplayFor(id);
    },

    cycleView: (step = 1) => {
      const order = get().viewOrder();
      const position = order.indexOf(get().activeViewId);
      const n = order.length;
      const next = order[(((position + step) % n) + n) % n];
      if (next !== undefined) get().setActiveView(next);
    },

    viewOrder: () => ['all', ...get().views.map((view) => view.id), 'archived'],

    effectiveFilters: () => {
      const { workingFilters, activeViewId } = get();
      if (workingFilters !== null) return workingFilters;
      const view = savedView(activeViewId);
      return view === undefined ? [] : parseFilters(view.filters);
    },

    setWorkingFilters: (list) => set({ workingFilters: list, cursorIdx: 0 }),

    upsertFilter: (clause) => get().setWorkingFilters(upsertClause(get().effectiveFilters(), clause)),

    removeFilterAt: (index) =>
      get().setWorkingFilters(get().effectiveFilters().filter((_clause, i) => i !== index)),

    popFilter: () => {
      const filters = get().effectiveFilters();
      if (filters.length > 0) get().setWorkingFilters(filters.slice(0, -1));
    },

    clearFilters: () => {
      if (get().effectiveFilters().length > 0) get().setWorkingFilters([]);
    },

    toggleFilterOp: (index) =>
      get().setWorkingFilters(
        get()
          .effectiveFilters()
          .map((clause, i) => (i === index ? { ...clause, op: flippedOp(clause.op) } : clause)),
      ),

    saveViewDef: async (view) => {
      await api.saveView(view);
      let views: ViewDef[];
      try {
        views = await api.listViews();
      } catch {
        views = get().views;
      }
      set({ views });
      get().setActiveView(view.id);
    },

    deleteViewDef: async (id) => {
      await api.deleteView(id);
      let views: ViewDef[];
      try {
        views = await api.listViews();
      } catch {
        views = get().views.filter((view) => view.id !== id);
      }
      set({ views, modal: null });
      if (get().activeViewId === id) get().setActiveView('all');
    },

    saveWorkingToActiveView: async () => {
      const { workingFilters, activeViewId } = get();
      const view = savedView(activeViewId);
      if (view === undefined || workingFilters === null) return;
      await get().saveViewDef({ ...view, filters: serializeFilters(workingFilters) });
    },

    setCursor: (cursorIdx) => set({ cursorIdx }),

    viewRows: () => {
      const { workingFilters, activeViewId, rows } = get();
      if (workingFilters === null) return get().rowsForView(activeViewId);
      const archived = activeViewId === 'archived';
      return passes(
        rows.filter((row) => isArchived(row) === archived),
        workingFilters,
      );
    },

    rowsForView: (id) => {
      const rows = get().rows;
      if (id === 'archived') return rows.filter(isArchived);
      const current = rows.filter((row) => !isArchived(row));
      const view = id === 'all' ? undefined : savedView(id);
      return view === undefined ? current : passes(current, parseFilters(view.filters));
    },

    displayGroups: () => {
      const { display, live } = get();
      const group = display.mode === 'board' && display.group === 'none' ? 'status' : display.group;
      return groupRows(get().viewRows(), group, display.order, live);
    },

    displayRows: () => get().displayGroups().flatMap((group) => group.items),
  };
}
