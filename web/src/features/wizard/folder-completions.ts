// What list_dirs gives, as completions of the typed folder.

import { folderName } from './wizard-steps';

export interface FolderCompletion {
  path: string;
  /** The last segment, or the whole path when that is empty. */
  name: string;
}

export const WIZARD_COMPLETIONS = 6;

/**
 * The answer without the typed folder itself (compared without trailing
 * slashes), cut to `limit` entries.
 */
export function completionPaths(answer: unknown, typed: string, limit: number): string[] {
  if (!Array.isArray(answer)) return [];
  const self = typed.replace(/\/+$/, '');
  return answer.filter((path): path is string => typeof path === 'string' && path !== self).slice(0, limit);
}

export function folderCompletions(answer: unknown, typed: string): FolderCompletion[] {
  return completionPaths(answer, typed, WIZARD_COMPLETIONS).map((path) => ({ path, name: folderName(path) }));
}
