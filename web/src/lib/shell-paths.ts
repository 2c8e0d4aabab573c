// Folders the shell's path service knows.

import { invoke } from './bridge';

/** The operator's home folder ("/home/op"). */
export function homeFolder(): Promise<string> {
  return invoke<string>('plugin:path|resolve_directory', { directory: 'home' });
}
