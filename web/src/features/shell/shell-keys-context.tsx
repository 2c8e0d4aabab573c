// How components below the App reach the key dispatcher: the screens and
// cards register their keys, and a modal holds the modal lock.

import { createContext, useContext, useEffect, useRef } from 'react';

import {
  APPLY_IN_PROGRESS_NOTICE,
  type KeyDispatcher,
  type KeyLayerHandlers,
  type KeyLayerName,
  type LockNotice,
} from './key-dispatcher';

export const ShellKeysContext = createContext<KeyDispatcher | null>(null);

export function useShellKeys(): KeyDispatcher {
  const dispatcher = useContext(ShellKeysContext);
  if (dispatcher === null) throw new Error('useShellKeys: no App (ShellKeysContext) above');
  return dispatcher;
}

/**
 * Registers the component's keys in a layer for as long as it is mounted.
 * The handlers may change on every render; the latest ones are called.
 */
export function useKeyLayer(name: KeyLayerName, handlers: KeyLayerHandlers): void {
  const dispatcher = useShellKeys();
  const latest = useRef(handlers);
  useEffect(() => {
    latest.current = handlers;
  });
  useEffect(
    () =>
      dispatcher.addLayer(name, {
        combo: (event) => latest.current.combo?.(event) === true,
        plain: (event) => latest.current.plain?.(event) === true,
      }),
    [dispatcher, name],
  );
}

/** While `held`, the shell neither replaces nor closes the open modal. */
export function useModalLock(held: boolean, notice: LockNotice = APPLY_IN_PROGRESS_NOTICE): void {
  const dispatcher = useShellKeys();
  const { title, body } = notice;
  useEffect(() => {
    if (!held) return undefined;
    return dispatcher.holdModalLock({ title, body });
  }, [dispatcher, held, title, body]);
}
