import type { StreamEventRecord } from '../../types/records';

/**
 * Whether `next` is `previous` with records added after its end: the store
 * appends a live record to a copy of the feed and makes a feed of new records
 * for anything else (a history loaded, a record put in among older ones), so
 * the same record objects at both ends of the old part tell an append.
 */
export function appendedTo(
  previous: readonly StreamEventRecord[],
  next: readonly StreamEventRecord[],
): boolean {
  const count = previous.length;
  if (count === 0 || next.length < count) return false;
  return next[0] === previous[0] && next[count - 1] === previous[count - 1];
}
