// How many sessions wait for the operator: rows whose live status word is
// waiting_approval or ready_for_input. The title bar and the home footer ask
// on every change of the store, so the count is kept per row list and then
// corrected by the few live sessions of each snapshot, instead of walking all
// rows every time.

import type { SessionRecord, Snapshot } from '../../types/records';

export const WAITING_WORDS: ReadonlySet<string> = new Set(['waiting_approval', 'ready_for_input']);

type StatusRow = Pick<SessionRecord, 'id' | 'status_word'>;

interface IdRows {
  rows: number;
  /** Of those, the rows whose stored word waits. */
  waiting: number;
}

interface RowIndex {
  byId: Map<string, IdRows>;
  /** Rows whose stored word waits. */
  waiting: number;
}

// Row lists are replaced, never changed, so an index lives as long as its list.
const indexes = new WeakMap<readonly StatusRow[], RowIndex>();

function indexOf(rows: readonly StatusRow[]): RowIndex {
  let index = indexes.get(rows);
  if (index === undefined) {
    index = { byId: new Map(), waiting: 0 };
    for (const row of rows) {
      const waits = WAITING_WORDS.has(row.status_word) ? 1 : 0;
      index.waiting += waits;
      const entry = index.byId.get(row.id);
      if (entry === undefined) index.byId.set(row.id, { rows: 1, waiting: waits });
      else {
        entry.rows += 1;
        entry.waiting += waits;
      }
    }
    indexes.set(rows, index);
  }
  return index;
}

/** The number of rows whose live status word (`liveStatusWord`) waits. */
export function countWaiting(rows: readonly StatusRow[], snapshot: Snapshot | null | undefined): number {
  const index = indexOf(rows);
  let count = index.waiting;
  const sessions = snapshot && Array.isArray(snapshot.sessions) ? snapshot.sessions : [];
  const seen = new Set<string>();
  for (const session of sessions) {
    // The first live session of a key gives the rows of that id their word.
    if (seen.has(session.key)) continue;
    seen.add(session.key);
    const entry = index.byId.get(session.key);
    if (entry !== undefined) count += (WAITING_WORDS.has(session.status_word) ? entry.rows : 0) - entry.waiting;
  }
  return count;
}
