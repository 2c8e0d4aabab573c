// The state of the program's self-update, over the lazily loaded updater
// script. The title bar, the home footer and the settings window read it;
// only the operator starts a download.

import { create } from 'zustand';

import { failureText } from '../../lib/bridge';
import { useAppStore } from '../../store/app-store';
import { loadUpdaterPlugin } from './load-updater-plugin';
import type { DownloadEvent, Update } from './updater-plugin';

export type UpdateState =
  | { kind: 'idle' }
  | { kind: 'checking' }
  | { kind: 'up_to_date' }
  | { kind: 'available'; version: string; notes?: string }
  | { kind: 'downloading'; percent: number }
  | { kind: 'installed' }
  | { kind: 'error'; message: string };

export interface UpdaterPlugin {
  check(): Promise<Update | null>;
  downloadAndInstall(update: Update, onEvent: (event: DownloadEvent) => void): Promise<void>;
}

export interface UpdaterStoreDeps {
  loadPlugin: () => Promise<UpdaterPlugin>;
  pushToast: (title: string, body: string) => void;
}

export interface UpdaterState {
  state: UpdateState;
  /** With `silent`, a failure leaves no trace: idle, no toast. */
  check(options?: { silent?: boolean }): Promise<void>;
  downloadAndInstall(): Promise<void>;
}

export const UPDATE_TOAST_TITLE = 'Обновление';

function offered(update: Update): UpdateState {
  return update.body === undefined
    ? { kind: 'available', version: update.version }
    : { kind: 'available', version: update.version, notes: update.body };
}

export function createUpdaterStore(deps: UpdaterStoreDeps) {
  // True from the start of a download-and-install run until it ends, its own
  // check included; kept beside the store for its life.
  let installing = false;

  return create<UpdaterState>()((set, get) => {
    // Once installed, the running program is still the old version, so the
    // updater would offer the same build again: nothing is checked or
    // installed any more until the restart.
    const settled = () => installing || get().state.kind === 'installed';

    return {
      state: { kind: 'idle' },

      check: async (options = {}) => {
        if (settled() || get().state.kind === 'downloading') return;
        set({ state: { kind: 'checking' } });
        try {
          const plugin = await deps.loadPlugin();
          const update = await plugin.check();
          // A download started meanwhile owns the state now.
          if (settled()) return;
          set({ state: update ? offered(update) : { kind: 'up_to_date' } });
        } catch (failure) {
          if (settled()) return;
          const message = failureText(failure);
          if (options.silent) {
            set({ state: { kind: 'idle' } });
            return;
          }
          set({ state: { kind: 'error', message } });
          deps.pushToast(UPDATE_TOAST_TITLE, `проверка не удалась: ${message}`);
        }
      },

      downloadAndInstall: async () => {
        if (settled()) return;
        installing = true;
        try {
          const plugin = await deps.loadPlugin();
          const update = await plugin.check();
          if (!update) {
            set({ state: { kind: 'up_to_date' } });
            return;
          }
          let total = 0;
          let received = 0;
          await plugin.downloadAndInstall(update, (event) => {
            if (event.event === 'Started') {
              total = event.data.contentLength ?? 0;
              received = 0;
              set({ state: { kind: 'downloading', percent: 0 } });
            } else if (event.event === 'Progress') {
              received += event.data.chunkLength;
              const percent = total > 0 ? Math.round((received * 100) / total) : 0;
              set({ state: { kind: 'downloading', percent } });
            } else {
              set({ state: { kind: 'installed' } });
            }
          });
          set({ state: { kind: 'installed' } });
          deps.pushToast(UPDATE_TOAST_TITLE, 'установлено — перезапустите kelm');
        } catch (failure) {
          const message = failureText(failure);
          set({ state: { kind: 'error', message } });
          deps.pushToast(UPDATE_TOAST_TITLE, `не удалось: ${message}`);
        } finally {
          installing = false;
        }
      },
    };
  });
}

export type UpdaterStore = ReturnType<typeof createUpdaterStore>;

/** The page's update store; its toasts go through the main store. */
export const useUpdaterStore = createUpdaterStore({
  loadPlugin: loadUpdaterPlugin,
  pushToast: (title, body) => useAppStore.getState().pushToast(title, body),
});
