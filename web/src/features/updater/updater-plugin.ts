// The page side of the shell's updater plugin. It is its own small script,
// fetched on the first update check, so the main script does not carry it.

import { invoke } from '../../lib/bridge';

/** Asks the updater for a newer build: null, or the update's metadata. */
export function check(): Promise<unknown> {
  return invoke<unknown>('plugin:updater|check', {});
}
