import { describe, expect, it } from 'vitest';

import { liveSession, sessionRow, snapshotOf } from '../../testing/session-rows';
import { liveStatusWord } from './live-status-word';
import { priorityOf } from './priorities';
import { repoColor } from './repo-colors';
import { statusLook, statusOrder, statusWords } from './status-words';

describe('status, priority and repository looks', () => {
  it('every status word is in the order, and a word outside the table is shown as itself', () => {
    expect(Object.keys(statusWords).toSorted()).toEqual(statusOrder.toSorted());
    expect(statusLook('ready_for_input')).toEqual({ label: 'ждёт ввода', color: '#9cc0ff' });
    expect(statusLook('toString')).toEqual({ label: 'toString', color: 'var(--text-3)' });
  });

  it.each<[unknown, string, number]>([
    [1, 'Urgent', 0],
    [4, 'Low', 3],
    [0, 'Без приоритета', 4],
    [null, 'Без приоритета', 4],
    [undefined, 'Без приоритета', 4],
    [5, 'Без приоритета', 4],
    ['1', 'Без приоритета', 4],
  ])('priority %j is %s', (priority, label, rank) => {
    expect(priorityOf(priority)).toMatchObject({ label, rank });
  });

  it('repository colours match names exactly', () => {
    expect(repoColor('selvo')).toEqual({ color: '#c8a6ff', tint: 'rgba(150,110,255,.16)' });
    expect(repoColor('Selvo')).toEqual({ color: '#9b9ba3', tint: 'rgba(255,255,255,.08)' });
    expect(repoColor('constructor').color).toBe('#9b9ba3');
  });

  it('the live status word is that of the live session keyed by the row id, else the stored one', () => {
    const row = sessionRow({ id: 's-1', status_word: 'paused' });
    expect(liveStatusWord(row, null)).toBe('paused');
    expect(liveStatusWord(row, snapshotOf([liveSession('s-1:web', { status_word: 'queued' })]))).toBe('paused');
    expect(liveStatusWord(row, snapshotOf([liveSession('s-1', { status_word: 'completed' })]))).toBe('completed');
  });
});
