// The method session's lifecycle for one dialog: starting it, and ending it
// when the dialog goes away, also when the start answers only afterwards, so
// that no agent outlives its dialog.

import { useCallback, useEffect, useRef } from 'react';

import { api } from '../../lib/api';
import { failureText } from '../../lib/bridge';
import { useAppStore } from '../../store/app-store';

/** Ends a method session that no dialog shows any more and forgets its events. */
export function endMethodSession(key: string): void {
  const { dropFeed, methodKey, setMethodKey } = useAppStore.getState();
  if (methodKey === key) setMethodKey(null);
  dropFeed(key);
  // Not awaited, its failure not shown; events that came in meanwhile go too.
  api
    .deleteSession(key)
    .catch(() => {})
    .finally(() => useAppStore.getState().dropFeed(key));
}

export interface MethodStart {
  method: string;
  target: string;
  repo: string;
}

export interface MethodSessionHandlers {
  onStarted: (key: string) => void;
  onFailed: (error: string) => void;
}

/**
 * Gives `start`, which calls start_method_session and hands the key or the
 * failure to the handlers while the dialog is open; it does nothing while a
 * start is under way or once a key is held. A key that arrives after
 * the dialog closed is deleted at once; the key held at closing is deleted then.
 */
export function useMethodSession(handlers: MethodSessionHandlers): (start: MethodStart) => void {
  const open = useRef(true);
  const key = useRef<string | null>(null);
  // One start at a time: a second press while one is under way would leave
  // the first agent without a dialog.
  const starting = useRef(false);
  const latest = useRef(handlers);
  useEffect(() => {
    latest.current = handlers;
  });

  useEffect(() => {
    // Set again on every mount: StrictMode unmounts and mounts once at start.
    open.current = true;
    return () => {
      open.current = false;
      if (key.current !== null) endMethodSession(key.current);
      key.current = null;
    };
  }, []);

  return useCallback((start: MethodStart) => {
    if (starting.current || key.current !== null) return;
    starting.current = true;
    const repo = start.repo.trim();
    api.startMethodSession(start.method, start.target.trim(), repo === '' ? undefined : repo).then(
      (started) => {
        starting.current = false;
        if (!open.current) {
          endMethodSession(started);
          return;
        }
        key.current = started;
        useAppStore.getState().setMethodKey(started);
        latest.current.onStarted(started);
      },
      (failure: unknown) => {
        starting.current = false;
        if (open.current) latest.current.onFailed(failureText(failure));
      },
    );
  }, []);
}
