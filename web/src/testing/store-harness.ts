// The main store's test bench: fake timers at a fixed time, the fake backend
// with quiet default answers, and the store put back after every test.

import { afterEach, beforeEach, vi } from 'vitest';

import { resetAppStore, useAppStore } from '../store/app-store';
import { installFakeBackend, type FakeBackend } from './fake-backend';
import { snapshotOf } from './session-rows';

export const START_MS = 1_760_000_000_000;
export const APP_VERSION = '0.10.1';

// Kept before any test fakes the clock: one real macrotask lets every pending
// promise chain of the store run to its end.
const realSetTimeout = globalThis.setTimeout;
export const settle = () => new Promise<void>((resolve) => realSetTimeout(resolve, 0));

export interface Deferred<T> {
  promise: Promise<T>;
  resolve(value: T): void;
}

/** An answer the test hands out later: a handler may return its promise. */
export function deferred<T>(): Deferred<T> {
  let resolve!: (value: T) => void;
  const promise = new Promise<T>((r) => {
    resolve = r;
  });
  return { promise, resolve };
}

export function answerDefaults(backend: FakeBackend): void {
  backend.answer('list_sessions', []);
  backend.answer('snapshot_now', snapshotOf([]));
  backend.answer('plugin:app|version', APP_VERSION);
  backend.answer('core_version', '0.0.0');
  backend.answer('list_views', []);
  backend.answer('linear_tree', []);
  backend.answer('get_view_display', null);
  backend.answer('save_view_display', null);
  backend.answer('session_events', []);
  backend.answer('linear_lookup_issue', null);
  backend.answer('set_session_target', null);
}

/** Registers the per-test set-up; the returned getter gives the current backend. */
export function useStoreHarness(): () => FakeBackend {
  let backend: FakeBackend | null = null;
  beforeEach(() => {
    vi.useFakeTimers({ now: START_MS });
    backend = installFakeBackend();
    answerDefaults(backend);
  });
  afterEach(() => {
    resetAppStore();
    backend?.uninstall();
    vi.useRealTimers();
  });
  return () => {
    if (backend === null) throw new Error('the store harness runs only inside a test');
    return backend;
  };
}

export const store = () => useAppStore.getState();
