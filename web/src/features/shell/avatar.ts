// The title bar's avatar comes only from a web address; anything else (a
// file, a data or script address, a relative path) gets the initial instead.

export function avatarSource(url: string | null | undefined): string | null {
  if (typeof url !== 'string' || url.trim() === '') return null;
  try {
    const parsed = new URL(url.trim());
    return parsed.protocol === 'http:' || parsed.protocol === 'https:' ? parsed.href : null;
  } catch {
    return null;
  }
}

/** The placeholder's letter: the name's first character, upper-cased. */
export function avatarInitial(name: string): string {
  const first = [...name.trim()][0];
  return first === undefined ? '' : first.toUpperCase();
}
