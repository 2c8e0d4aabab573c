// The measured operations. Each case prepares its data once and returns the
// operation the runner times.

import { buildFeed } from '../src/features/feed/build-feed';
import { fuzzyRank } from '../src/features/session-table/fuzzy';
import { groupRows } from '../src/features/session-table/groupings';
import type { SessionRecord } from '../src/types/records';
import { registry, sessionEvents } from './fixtures';

export interface BenchCase {
  name: string;
  /** Goal in milliseconds per run. */
  goalMs: number;
  run: () => unknown;
}

const lane = (key: string) => (key.includes(':') ? key.slice(key.lastIndexOf(':') + 1) : 'pellion');

export function benchCases(): BenchCase[] {
  const events = sessionEvents(10_000);
  const { rows, snapshot } = registry(2_000);
  const title = (row: SessionRecord) => row.title;
  // What a search box sees while "сборка тест" is typed, one query per keystroke.
  const typed = 'сборка тест';
  const queries = Array.from({ length: typed.length }, (_v, i) => typed.slice(0, i + 1));
  let keystroke = 0;
  const nextQuery = () => queries[keystroke++ % queries.length] ?? '';

  return [
    { name: 'buildFeed, 10,000 stored events', goalMs: 15, run: () => buildFeed(events, lane) },
    { name: 'fuzzyRank of 2,000 session titles, one keystroke', goalMs: 5, run: () => fuzzyRank(nextQuery(), rows, title) },
    { name: 'groupRows of 2,000 sessions by status (live words)', goalMs: 5, run: () => groupRows(rows, 'status', 'priority', snapshot) },
    { name: 'groupRows of 2,000 sessions by label, alpha ("ru")', goalMs: 5, run: () => groupRows(rows, 'label', 'alpha', snapshot) },
    {
      name: 'one keystroke: fuzzyRank, then grouping by initiative, alpha',
      goalMs: 5,
      run: () => groupRows(fuzzyRank(nextQuery(), rows, title), 'initiative', 'alpha', snapshot),
    },
  ];
}
