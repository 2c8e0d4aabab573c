// The page's one update store, over the lazily loaded updater script; its
// toasts go through the main store.

import { useAppStore } from '../../store/app-store';
import { loadUpdaterPlugin } from './load-updater-plugin';
import { createUpdaterStore } from './updater-store';

export const useUpdaterStore = createUpdaterStore({
  loadPlugin: loadUpdaterPlugin,
  pushToast: (title, body) => useAppStore.getState().pushToast(title, body),
});
