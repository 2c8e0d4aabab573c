// What list_dirs gives, as the wizard's completions of the typed folder.

import { completionPaths, lastPathSegment } from '../../lib/folder-paths';

export interface FolderCompletion {
  path: string;
  /** The last segment, or the whole path when that is empty. */
  name: string;
}

export const WIZARD_COMPLETIONS = 6;

export function folderCompletions(answer: unknown, typed: string): FolderCompletion[] {
  return completionPaths(answer, typed, WIZARD_COMPLETIONS).map((path) => ({ path, name: lastPathSegment(path) }));
}
