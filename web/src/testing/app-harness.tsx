// The signed-in App on the fake backend, for tests of the shell and of the
// screens inside it: real timers, quiet default answers, every store put back
// after each test.

import { act, cleanup, render, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, expect } from 'vitest';

import { initialAuthFields, useAuthStore } from '../features/auth/auth-store';
import type { SignedInUser } from '../features/auth/signed-in-user';
import { App } from '../features/shell/app';
import { useUpdaterStore } from '../features/updater/updater-store';
import { resetAppStore, useAppStore } from '../store/app-store';
import type { SessionRecord, Snapshot } from '../types/records';
import { installFakeBackend, type FakeBackend } from './fake-backend';
import { snapshotOf } from './session-rows';
import { answerDefaults, APP_VERSION } from './store-harness';

export const OPERATOR: SignedInUser = { id: 'u-1', email: 'op@example.test', display_name: 'Operator' };

export interface AppStart {
  rows?: SessionRecord[];
  snapshot?: Snapshot;
  user?: SignedInUser | null;
  /**
   * The running version's what's new was shown on an earlier start (true
   * unless said otherwise), so it does not open over the screen under test.
   */
  whatsNewSeen?: boolean;
}

/** Registers the per-test set-up; the getter gives the current backend. */
export function useAppHarness(): () => FakeBackend {
  let backend: FakeBackend | null = null;
  beforeEach(() => {
    backend = installFakeBackend();
    answerDefaults(backend);
    backend.answer('set_autonomy', null);
    backend.answer('open_external', null);
  });
  afterEach(() => {
    cleanup();
    resetAppStore();
    useAuthStore.setState(initialAuthFields());
    useUpdaterStore.setState({ state: { kind: 'idle' } });
    backend?.uninstall();
    backend = null;
  });
  return () => {
    if (backend === null) throw new Error('the app harness runs only inside a test');
    return backend;
  };
}

/** Renders the signed-in App and waits until its start-up has stored the rows. */
export async function renderApp(backend: FakeBackend, start: AppStart = {}) {
  const rows = start.rows ?? [];
  backend.answer('list_sessions', rows);
  backend.answer('snapshot_now', start.snapshot ?? snapshotOf([]));
  if (start.whatsNewSeen ?? true) backend.store.set('lastSeenWhatsNewVersion', APP_VERSION);
  useAuthStore.setState({ status: 'signedIn', user: start.user === undefined ? OPERATOR : start.user });
  const user = userEvent.setup();
  const view = render(<App />);
  // The start-up stores the rows, then asks for the Linear tree and subscribes.
  await waitFor(() => expect(backend.callsOf('linear_tree')).toHaveLength(1));
  await act(() => new Promise((resolve) => setTimeout(resolve, 0)));
  return { user, ...view };
}

/** Delivers a snapshot as the backend does. */
export function emitSnapshot(backend: FakeBackend, snapshot: Snapshot): void {
  act(() => backend.emit('kelm://snapshot', snapshot));
}

export const store = () => useAppStore.getState();

