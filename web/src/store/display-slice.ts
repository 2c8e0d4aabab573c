// The active view's display settings: loaded per view, saved 400 ms after the
// last change, under the view that is active when the save runs.

import { defaultDisplay } from '../features/session-table/columns';
import { parseDisplayConfig, serializeDisplayConfig } from '../features/session-table/display-config';
import { api } from '../lib/api';
import type { AppActions, AppFields } from './app-state';
import type { SliceContext } from './slice-context';

export const DISPLAY_SAVE_DELAY_MS = 400;

type DisplayFields = Pick<AppFields, 'display'>;
type DisplayActions = Pick<AppActions, 'setDisplay' | 'setColWidth' | 'loadDisplayFor'>;

export function initialDisplayFields(): DisplayFields {
  return { display: defaultDisplay() };
}

/** Runs a pending display save now; nothing when none is pending. */
export function flushDisplaySave({ get, runtime }: SliceContext): void {
  if (runtime.displaySaveTimer === null) return;
  clearTimeout(runtime.displaySaveTimer);
  runtime.displaySaveTimer = null;
  const { activeViewId, display } = get();
  api.saveViewDisplay(activeViewId, serializeDisplayConfig(display)).catch(() => {});
}

function scheduleDisplaySave(context: SliceContext): void {
  const { runtime } = context;
  if (runtime.displaySaveTimer !== null) clearTimeout(runtime.displaySaveTimer);
  runtime.displaySaveTimer = setTimeout(() => flushDisplaySave(context), DISPLAY_SAVE_DELAY_MS);
}

export function createDisplaySlice(context: SliceContext): DisplayActions {
  const { set, get } = context;
  return {
    setDisplay: (partial) => {
      set((state) => ({ display: { ...state.display, ...partial } }));
      scheduleDisplaySave(context);
    },

    setColWidth: (column, width) => {
      set((state) => ({
        display: {
          ...state.display,
          cols: state.display.cols.map((entry) => (entry.id === column ? { ...entry, w: width } : entry)),
        },
      }));
      scheduleDisplaySave(context);
    },

    loadDisplayFor: async (viewId) => {
      let text: string | null;
      try {
        text = await api.getViewDisplay(viewId);
      } catch {
        text = null;
      }
      const display = parseDisplayConfig(text) ?? defaultDisplay();
      // The operator may have switched on meanwhile; this answer is then stale.
      if (get().activeViewId === viewId) set({ display });
    },
  };
}
