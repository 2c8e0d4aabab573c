import type { StoreApi } from 'zustand';

import type { AppState } from './app-state';
import type { StoreRuntime } from './store-runtime';

/** What every slice of the main store is built with. */
export interface SliceContext {
  set: StoreApi<AppState>['setState'];
  get: StoreApi<AppState>['getState'];
  runtime: StoreRuntime;
}
