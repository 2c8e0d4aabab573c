import { describe, expect, it } from 'vitest';

import { liveSession, sessionRow, snapshotOf } from '../../testing/session-rows';
import type { SessionRecord, Snapshot } from '../../types/records';
import { liveStatusWord } from './live-status-word';
import { countWaiting, WAITING_WORDS } from './waiting-count';

const naive = (rows: SessionRecord[], snapshot: Snapshot | null) =>
  rows.filter((row) => WAITING_WORDS.has(liveStatusWord(row, snapshot))).length;

const rows = [
  sessionRow({ id: 'a', status_word: 'waiting_approval' }),
  sessionRow({ id: 'b', status_word: 'paused' }),
  sessionRow({ id: 'c', status_word: 'ready_for_input', tab: 'archived' }),
  sessionRow({ id: 'd', status_word: 'completed' }),
  sessionRow({ id: 'd', status_word: 'ready_for_input' }),
];

describe('countWaiting', () => {
  it.each<[string, Snapshot | null, number]>([
    ['stored words without a snapshot, archived rows too, each row of an id', null, 3],
    ['a live word replaces the stored one', snapshotOf([liveSession('a', { status_word: 'executing' }), liveSession('b', { status_word: 'ready_for_input' })]), 3],
    ['a sub-session key is no row id', snapshotOf([liveSession('b:web', { status_word: 'waiting_approval' })]), 3],
    ['the first live session of a key decides', snapshotOf([liveSession('b', { status_word: 'queued' }), liveSession('b', { status_word: 'waiting_approval' })]), 3],
    ['a live word applies to every row of its id', snapshotOf([liveSession('d', { status_word: 'waiting_approval' })]), 4],
    ['a live session of no row', snapshotOf([liveSession('zz', { status_word: 'waiting_approval' })]), 3],
  ])('%s, as row by row', (_name, snapshot, expected) => {
    expect(countWaiting(rows, snapshot)).toBe(expected);
    expect(naive(rows, snapshot)).toBe(expected);
  });
});
