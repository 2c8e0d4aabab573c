// What the App does once it mounts: the store's start-up, the silent update
// check, the jump event and the window's key handler. A sign-out unmounts
// it and leaves the store on the home screen with nothing open.

import { useEffect, useRef } from 'react';

import { listen } from '../../lib/bridge';
import { JUMP_WAITING_EVENT } from '../../lib/events';
import { useAppStore } from '../../store/app-store';
import { useUpdaterStore } from '../updater/updater-store';
import type { KeyDispatcher } from './key-dispatcher';

export function useAppMount(keys: KeyDispatcher): void {
  // Once per App instance, also when StrictMode runs the effect twice.
  const started = useRef(false);
  useEffect(() => {
    if (started.current) return;
    started.current = true;
    void useAppStore.getState().init();
    void useUpdaterStore.getState().check({ silent: true });
  }, []);

  useEffect(() => {
    let removeJump: (() => void) | null = null;
    let mounted = true;
    listen(JUMP_WAITING_EVENT, () => keys.unlessLocked(() => useAppStore.getState().jumpToWaiting())).then(
      (remove) => {
        if (mounted) removeJump = remove;
        else remove();
      },
      // Without the event the in-app jump key, the pill and the toast still work.
      () => {},
    );
    window.addEventListener('keydown', keys.handleKey);
    return () => {
      mounted = false;
      removeJump?.();
      window.removeEventListener('keydown', keys.handleKey);
    };
  }, [keys]);

  // The next sign-in must not start on the last user's screen.
  useEffect(() => () => useAppStore.getState().resetScreen(), []);
}
