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
