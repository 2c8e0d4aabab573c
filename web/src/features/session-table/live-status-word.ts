import type { SessionRecord, Snapshot } from '../../types/records';

type StatusRow = Pick<SessionRecord, 'id' | 'status_word'>;

// A snapshot is replaced, never changed, so its key index is built once and
// kept as long as the snapshot itself.
const wordsBySnapshot = new WeakMap<Snapshot, Map<string, string>>();

function liveWords(snapshot: Snapshot): Map<string, string> {
  let words = wordsBySnapshot.get(snapshot);
  if (words === undefined) {
    words = new Map();
    for (const session of Array.isArray(snapshot.sessions) ? snapshot.sessions : []) {
      if (!words.has(session.key)) words.set(session.key, session.status_word);
    }
    wordsBySnapshot.set(snapshot, words);
  }
  return words;
}

/**
 * The status shown for a row: the word of the live session whose key is the
 * row's id, else the row's stored word.
 */
export function liveStatusWord(row: StatusRow, snapshot: Snapshot | null | undefined): string {
  if (snapshot === null || snapshot === undefined) return row.status_word;
  return liveWords(snapshot).get(row.id) ?? row.status_word;
}
