import { describe, expect, it } from 'vitest';

import type { StreamEventRecord } from '../types/records';
import { keptWhenSame, mergeBySeq, withRecord } from './feed-records';

const record = (seq: number, tag = '') => ({ seq, session_key: 's-1', event: { tag } }) as unknown as StreamEventRecord;
const feedOf = (...seqs: number[]) => seqs.map((seq) => record(seq));
const seqsOf = (feed: readonly StreamEventRecord[] | null) => feed?.map((r) => r.seq) ?? null;

describe('withRecord', () => {
  it.each([
    ['the newest: appended', [1, 2, 5], 7, [1, 2, 5, 7]],
    ['into an empty feed', [], 3, [3]],
    ['older than the last: put in its place', [1, 4, 9], 5, [1, 4, 5, 9]],
    ['older than all', [4, 9], 2, [2, 4, 9]],
    ['a seq it holds (last)', [1, 4, 9], 9, null],
    ['a seq it holds (middle)', [1, 4, 9], 4, null],
  ])('%s', (_name, seqs, seq, expected) => {
    const feed = feedOf(...seqs);
    const next = withRecord(feed, record(seq));
    expect(seqsOf(next)).toEqual(expected);
    // The feed given is never changed.
    expect(seqsOf(feed)).toEqual(seqs);
  });
});

describe('mergeBySeq', () => {
  it.each([
    ['interleaved', [1, 3, 5], [2, 4], [1, 2, 3, 4, 5]],
    ['overlapping', [1, 2, 3], [3, 4], [1, 2, 3, 4]],
    ['unsorted and repeated input', [5, 1, 5], [4, 1, 2], [1, 2, 4, 5]],
    ['an empty side', [], [2, 1], [1, 2]],
  ])('%s', (_name, first, second, expected) => {
    expect(seqsOf(mergeBySeq(feedOf(...first), feedOf(...second)))).toEqual(expected);
  });

  it('takes the first list’s record of a seq both hold', () => {
    const merged = mergeBySeq([record(1, 'stored'), record(2, 'stored')], [record(2, 'live'), record(3, 'live')]);
    expect(merged.map((r) => (r.event as unknown as { tag: string }).tag)).toEqual(['stored', 'stored', 'live']);
  });
});

describe('keptWhenSame', () => {
  it('keeps the current feed only when it holds exactly the same seqs', () => {
    const current = feedOf(1, 2, 3);
    expect(keptWhenSame(current, feedOf(1, 2, 3))).toBe(current);
    for (const next of [feedOf(1, 2), feedOf(1, 2, 4), feedOf(1, 2, 3, 4)]) expect(keptWhenSame(current, next)).toBe(next);
    const fresh = feedOf(1);
    expect(keptWhenSame(undefined, fresh)).toBe(fresh);
  });
});
