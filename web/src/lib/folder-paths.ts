// Folder paths as list_dirs gives them, shared by the folder fields.

/** The last "/"-separated segment, or the whole path when that is empty ("/"). */
export function lastPathSegment(path: string): string {
  const last = path.slice(path.lastIndexOf('/') + 1);
  return last === '' ? path : last;
}

/**
 * A list_dirs answer as completions of `typed`: without the typed folder
 * itself (compared without trailing slashes), cut to `limit` entries.
 */
export function completionPaths(answer: unknown, typed: string, limit: number): string[] {
  if (!Array.isArray(answer)) return [];
  const self = typed.replace(/\/+$/, '');
  return answer.filter((path): path is string => typeof path === 'string' && path !== self).slice(0, limit);
}
