// The main UI store: the shared state of every screen and the actions that
// change it. Backend events write into it through `getState()` in one place,
// the start-up's subscriptions.

import { create } from 'zustand';

import type { AppFields, AppState } from './app-state';
import { createDisplaySlice, initialDisplayFields } from './display-slice';
import { createLiveSlice, initialLiveFields } from './live-slice';
import { createSessionSlice, initialSessionFields } from './session-slice';
import type { SliceContext } from './slice-context';
import { startUp } from './start-up';
import { StoreRuntime } from './store-runtime';
import { createUiSlice, initialUiFields } from './ui-slice';
import { createViewSlice, initialViewFields } from './view-slice';

export { liveStatusWord } from '../features/session-table/live-status-word';
export { activityLabel } from './activity-label';

function initialFields(): AppFields {
  return {
    ...initialSessionFields(),
    ...initialLiveFields(),
    ...initialViewFields(),
    ...initialDisplayFields(),
    ...initialUiFields(),
  };
}

const runtime = new StoreRuntime();

export const useAppStore = create<AppState>()((set, get) => {
  const context: SliceContext = { set, get, runtime };
  return {
    ...initialFields(),
    init: () => startUp(context),
    ...createLiveSlice(context),
    ...createViewSlice(context),
    ...createSessionSlice(context),
    ...createUiSlice(context),
    ...createDisplaySlice(context),
  };
});

/**
 * Tests only: stops the store's timers and subscriptions and puts every
 * field, counter and set back to the state of a fresh page.
 */
export function resetAppStore(): void {
  runtime.reset();
  useAppStore.setState(initialFields());
}
