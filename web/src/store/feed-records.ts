// A session's feed of stored records, ascending by seq with each seq once: a
// live record joins it in constant time when it is the newest, as nearly all
// are, and a history merges with the records that arrived meanwhile in one
// pass.

import type { StreamEventRecord } from '../types/records';

/** The index of the first record whose seq is at least `seq`. */
function lowerBound(feed: readonly StreamEventRecord[], seq: number): number {
  let low = 0;
  let high = feed.length;
  while (low < high) {
    const middle = (low + high) >>> 1;
    if ((feed[middle] as StreamEventRecord).seq < seq) low = middle + 1;
    else high = middle;
  }
  return low;
}

/** The feed with one more record, or null when it already holds that seq. */
export function withRecord(
  feed: readonly StreamEventRecord[],
  record: StreamEventRecord,
): StreamEventRecord[] | null {
  const last = feed.at(-1);
  if (last === undefined || last.seq < record.seq) {
    const next = feed.slice();
    next.push(record);
    return next;
  }
  const at = lowerBound(feed, record.seq);
  if (feed[at]?.seq === record.seq) return null;
  const next = feed.slice();
  next.splice(at, 0, record);
  return next;
}

/**
 * withRecord on a list this caller made and owns (no one else holds it yet):
 * the record goes into the list itself, which is returned, or null for a seq
 * it already holds.
 */
export function withRecordInPlace(
  feed: StreamEventRecord[],
  record: StreamEventRecord,
): StreamEventRecord[] | null {
  const last = feed.at(-1);
  if (last === undefined || last.seq < record.seq) {
    feed.push(record);
    return feed;
  }
  const at = lowerBound(feed, record.seq);
  if (feed[at]?.seq === record.seq) return null;
  feed.splice(at, 0, record);
  return feed;
}

function ascending(records: readonly StreamEventRecord[]): readonly StreamEventRecord[] {
  for (let i = 1; i < records.length; i += 1) {
    if ((records[i - 1] as StreamEventRecord).seq > (records[i] as StreamEventRecord).seq) {
      return [...records].sort((a, b) => a.seq - b.seq);
    }
  }
  return records;
}

/** Two lists of records as one, ascending by seq, each seq once (the first list's record wins). */
export function mergeBySeq(
  first: readonly StreamEventRecord[],
  second: readonly StreamEventRecord[],
): StreamEventRecord[] {
  const a = ascending(first);
  const b = ascending(second);
  const out: StreamEventRecord[] = [];
  let i = 0;
  let j = 0;
  const put = (record: StreamEventRecord) => {
    if (out.length === 0 || (out[out.length - 1] as StreamEventRecord).seq < record.seq) out.push(record);
  };
  while (i < a.length || j < b.length) {
    const left = a[i];
    const right = b[j];
    if (right === undefined || (left !== undefined && left.seq <= right.seq)) {
      put(left as StreamEventRecord);
      i += 1;
    } else {
      put(right);
      j += 1;
    }
  }
  return out;
}

/** `next`, or `current` itself when both hold the same seqs: a reload that found nothing new changes nothing. */
export function keptWhenSame(
  current: readonly StreamEventRecord[] | undefined,
  next: StreamEventRecord[],
): StreamEventRecord[] {
  if (current === undefined || current.length !== next.length) return next;
  for (let i = 0; i < next.length; i += 1) {
    if ((current[i] as StreamEventRecord).seq !== (next[i] as StreamEventRecord).seq) return next;
  }
  return current as StreamEventRecord[];
}

/**
 * The live records kept of a session no screen holds (none loaded its
 * history): its newest, for a glance at what it did lately. Such a feed is
 * cut back to this many once it holds twice as many, so that a flooding
 * session costs neither memory nor a copy that grows with its output, and
 * each record is copied a bounded number of times.
 */
export const LOOSE_FEED_RECORDS = 1000;

/** A loose feed (one this caller owns) cut back to its newest records once it holds twice as many. */
export function trimmedLooseFeed(feed: StreamEventRecord[]): StreamEventRecord[] {
  return feed.length > 2 * LOOSE_FEED_RECORDS ? feed.slice(-LOOSE_FEED_RECORDS) : feed;
}
