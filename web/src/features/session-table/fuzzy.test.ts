import { describe, expect, it } from 'vitest';

import { fuzzyRank, fuzzyScore } from './fuzzy';

describe('fuzzyScore', () => {
  it.each<[string, string, number | null]>([
    ['', 'git status', 0],
    ['   ', 'anything', 0],
    ['  Git ', 'git status', 100],
    ['st', 'git status', 96],
    ['x', `${'a'.repeat(60)}x`, 50],
    ['gs', 'git status', 6],
    ['gst', 'git status', 9],
    ['nw', 'new-window', 4],
    ['zz', 'git status', null],
    ['g s', 'git status', 9],
    ['ГИТ', 'гит статус', 100],
    ['a b', 'ab', null],
  ])('%j against %j scores %j', (query, text, expected) => {
    expect(fuzzyScore(query, text)).toBe(expected);
  });
});

describe('fuzzyRank', () => {
  const texts = ['git status', 'new-window', 'status', 'git stash', 'zz top'];
  it.each<[string, string[]]>([
    ['', texts],
    ['  ', texts],
    ['zz', ['zz top']],
    // substrings by their start, then subsequences by score; ties keep order
    ['st', ['status', 'git status', 'git stash']],
    ['gs', ['git status', 'git stash']],
    ['sta', ['status', 'git status', 'git stash']],
    ['gtst', ['git status', 'git stash']],
    ['qq', []],
  ])('ranks %j', (query, expected) => {
    expect(fuzzyRank(query, texts, (t) => t)).toEqual(expected);
  });

  it('a long subsequence can outscore a substring, since its score has no cap', () => {
    const query = 'abcdefghijklmnopqrstuvwxyz0123456789';
    const substring = `0123456789${query}`; // at index 10: 90
    const subsequence = 'abcdefghijklmnopqr stuvwxyz0123456789'; // two runs: 108
    expect(fuzzyScore(query, substring)).toBe(90);
    expect(fuzzyScore(query, subsequence)).toBe(108);
    expect(fuzzyRank(query, [substring, subsequence], (t) => t)).toEqual([subsequence, substring]);
  });
});
