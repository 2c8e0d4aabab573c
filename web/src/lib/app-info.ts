// The application shell's own facts about the program, through its app plugin.

import { invoke } from './bridge';

/** The program's version, the one its updater compares with ("0.10.1"). */
export function appVersion(): Promise<string> {
  return invoke<string>('plugin:app|version', {});
}
