// What a row shows that depends on the live state and the clock, as plain
// texts, so that a row whose texts did not change need not be drawn again.

import type { SessionRecord, Snapshot } from '../../types/records';
import { liveStatusWord } from '../session-table/live-status-word';
import { formatElapsed, relativeTime } from '../session-table/time-format';

export interface RowFacts {
  liveWord: string;
  /** The run time while the session runs, else null. */
  elapsed: string | null;
  activity: string | null;
  updated: string;
}

export interface LiveInputs {
  live: Snapshot | null;
  now: number;
  runStartedAt: Readonly<Record<string, number>>;
  liveActivity: Readonly<Record<string, string>>;
}

export function rowFacts(row: SessionRecord, inputs: LiveInputs): RowFacts {
  const started = inputs.runStartedAt[row.id];
  return {
    liveWord: liveStatusWord(row, inputs.live),
    elapsed: started === undefined ? null : formatElapsed(inputs.now - started),
    activity: inputs.liveActivity[row.id] ?? null,
    updated: relativeTime(row.last_activity, inputs.now),
  };
}

const sameFacts = (a: RowFacts, b: RowFacts) =>
  a.liveWord === b.liveWord && a.elapsed === b.elapsed && a.activity === b.activity && a.updated === b.updated;

/**
 * rowFacts for one row over time: the same object while its texts stay, and
 * no work at all while neither the row nor the live inputs were replaced (the
 * store asks on every change of any of its fields).
 */
export function rowFactsKeeper(): (row: SessionRecord, inputs: LiveInputs) => RowFacts {
  let last: { row: SessionRecord; inputs: LiveInputs; facts: RowFacts } | null = null;
  return (row, inputs) => {
    if (
      last !== null &&
      last.row === row &&
      last.inputs.live === inputs.live &&
      last.inputs.now === inputs.now &&
      last.inputs.runStartedAt === inputs.runStartedAt &&
      last.inputs.liveActivity === inputs.liveActivity
    ) {
      return last.facts;
    }
    const fresh = rowFacts(row, inputs);
    const facts = last !== null && sameFacts(last.facts, fresh) ? last.facts : fresh;
    const { live, now, runStartedAt, liveActivity } = inputs;
    last = { row, inputs: { live, now, runStartedAt, liveActivity }, facts };
    return facts;
  };
}
