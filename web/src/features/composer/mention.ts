// File mentions: an "@" at the start of the text or after whitespace, and the
// word typed after it up to the caret, asks the session's folder for entries.

import type { WorkspaceFile } from '../../types/records';

export interface Mention {
  /** Position of the "@" in the text. */
  start: number;
  query: string;
}

/** The mention that ends at the caret, or null. */
export function mentionAt(text: string, caret: number): Mention | null {
  const before = text.slice(0, caret);
  const match = /(^|\s)@(\S*)$/.exec(before);
  if (match === null) return null;
  const query = match[2] ?? '';
  return { start: before.length - query.length - 1, query };
}

export interface MentionInsert {
  text: string;
  /** Where the caret goes: right after the insert. */
  caret: number;
  /** A folder keeps the mention open on its content; a file ends it. */
  mention: Mention | null;
}

/** Replaces the mention up to the caret with the chosen entry. */
export function insertMention(text: string, mention: Mention, caret: number, entry: WorkspaceFile): MentionInsert {
  const insert = `@${entry.rel_path}${entry.is_dir ? '/' : ' '}`;
  const end = Math.max(caret, mention.start);
  const next = text.slice(0, mention.start) + insert + text.slice(end);
  return {
    text: next,
    caret: mention.start + insert.length,
    mention: entry.is_dir ? { start: mention.start, query: `${entry.rel_path}/` } : null,
  };
}
