import { describe, expect, it } from 'vitest';

import { computeDiff, matchSequences, type Diff, type DiffRow } from './compute-diff';

const lines = (count: number, make: (n: number) => string) => Array.from({ length: count }, (_v, i) => make(i + 1));

/** A row as one short text: kind, the numbers of its sides and its text. */
function rowText(row: DiffRow): string {
  const sign = { del: '-', add: '+', ctx: ' ' }[row.kind];
  return `${sign}${row.oldN ?? '.'}:${row.newN ?? '.'} ${row.text}`;
}

const heads = (diff: Diff) => diff.hunks.map((hunk) => hunk.head);
const rowsOf = (diff: Diff) => diff.hunks.flatMap((hunk) => hunk.lines.map(rowText));

describe('matchSequences', () => {
  it.each([
    ['both empty', [], [], [], []],
    ['one side empty', ['a'], [], [false], []],
    ['identical', ['a', 'b'], ['a', 'b'], [true, true], [true, true]],
    // A tie in the table advances in A first: a stays unmatched, b pairs.
    ['crossed', ['a', 'b'], ['b', 'a'], [false, true], [true, false]],
    ['insertion in the middle', ['a', 'c'], ['a', 'b', 'c'], [true, true], [true, false, true]],
    [
      'longest subsequence wins',
      ['x', 'a', 'b', 'c'],
      ['a', 'b', 'c', 'x'],
      [false, true, true, true],
      [true, true, true, false],
    ],
  ])('%s', (_name, a, b, matchedA, matchedB) => {
    expect(matchSequences(a, b)).toEqual({ matchedA, matchedB });
  });

  it('matches nothing above the cell limit, and matches at it', () => {
    const same = ['a', 'b', 'c'];
    expect(matchSequences(same, same, 8).matchedA).toEqual([false, false, false]);
    expect(matchSequences(same, same, 9).matchedA).toEqual([true, true, true]);
  });
});

describe('computeDiff', () => {
  it.each([
    ['identical texts', 'a\nb', 'a\nb', [], [], 0, 0],
    [
      'an empty old text against one line',
      '',
      'abc',
      ['@@ -1,1 +1,1 @@'],
      ['-1:. ', '+.:1 abc'],
      1,
      1,
    ],
    [
      'a final line feed is an empty last line',
      'a\n',
      'a\nb\n',
      ['@@ -1,2 +1,3 @@'],
      [' 1:1 a', '+.:2 b', ' 2:3 '],
      1,
      0,
    ],
    [
      'all deleted lines of a change come before the added ones',
      'a\nx\ny\nb',
      'a\nX\nY\nb',
      ['@@ -1,4 +1,4 @@'],
      [' 1:1 a', '-2:. x', '-3:. y', '+.:2 X', '+.:3 Y', ' 4:4 b'],
      2,
      2,
    ],
    [
      'a tie deletes first, then keeps, then adds',
      'a\nb',
      'b\na',
      ['@@ -1,2 +1,2 @@'],
      ['-1:. a', ' 2:1 b', '+.:2 a'],
      1,
      1,
    ],
  ])('%s', (_name, oldText, newText, hunkHeads, rows, added, removed) => {
    const diff = computeDiff(oldText, newText);
    expect(heads(diff)).toEqual(hunkHeads);
    expect(rowsOf(diff)).toEqual(rows);
    expect([diff.added, diff.removed]).toEqual([added, removed]);
  });

  it('shows three lines of context around a change in the middle', () => {
    const old = lines(20, (n) => `l${n}`);
    const changed = old.map((line) => (line === 'l10' ? 'L10' : line));
    const diff = computeDiff(old.join('\n'), changed.join('\n'));
    expect(heads(diff)).toEqual(['@@ -7,7 +7,7 @@']);
    expect(rowsOf(diff)).toEqual([
      ...[' 7:7 l7', ' 8:8 l8', ' 9:9 l9'],
      ...['-10:. l10', '+.:10 L10'],
      ...[' 11:11 l11', ' 12:12 l12', ' 13:13 l13'],
    ]);
  });

  it.each([
    [6, ['@@ -1,8 +1,8 @@']],
    [7, ['@@ -1,4 +1,4 @@', '@@ -6,4 +6,4 @@']],
  ])('two changes %i unchanged lines apart make hunks %j', (gap, hunkHeads) => {
    const between = lines(gap, (n) => `same ${n}`);
    const diff = computeDiff(['old A', ...between, 'old B'].join('\n'), ['new A', ...between, 'new B'].join('\n'));
    expect(heads(diff)).toEqual(hunkHeads);
    // Counted over all rows, whichever hunk shows them.
    expect([diff.added, diff.removed]).toEqual([2, 2]);
  });

  it('opens a hunk on context before a final addition', () => {
    const diff = computeDiff(lines(30, (n) => `l${n}`).join('\n'), lines(31, (n) => `l${n}`).join('\n'));
    expect(heads(diff)).toEqual(['@@ -28,3 +28,4 @@']);
    expect([diff.added, diff.removed]).toEqual([1, 0]);
  });

  describe('word marks', () => {
    const pairWords = (oldText: string, newText: string) =>
      computeDiff(oldText, newText)
        .hunks.flatMap((hunk) => hunk.lines)
        .map((row) => row.words);

    it.each([
      [
        'a changed word',
        'const a = 1;',
        'const b = 1;',
        [
          [
            { text: 'const ', changed: false },
            { text: 'a', changed: true },
            { text: ' = 1;', changed: false },
          ],
          [
            { text: 'const ', changed: false },
            { text: 'b', changed: true },
            { text: ' = 1;', changed: false },
          ],
        ],
      ],
      [
        'only the whitespace changed',
        'a  b',
        '\ta b',
        [[{ text: 'a  b', changed: false }], [{ text: '\ta b', changed: false }]],
      ],
      ['an empty line against a word', '', 'abc', [[], [{ text: 'abc', changed: true }]]],
      [
        'three deleted lines against one added: only the first pair',
        'one x\ntwo\nthree',
        'one y',
        [
          [
            { text: 'one ', changed: false },
            { text: 'x', changed: true },
          ],
          undefined,
          undefined,
          [
            { text: 'one ', changed: false },
            { text: 'y', changed: true },
          ],
        ],
      ],
    ])('%s', (_name, oldText, newText, words) => {
      expect(pairWords(oldText, newText)).toEqual(words);
    });

    it('leaves a deleted run without an added run after it unpaired', () => {
      expect(pairWords('a\nb\nc', 'c\nd').map((words) => words === undefined)).toEqual([true, true, true, true]);
    });
  });

  describe('size guard', () => {
    it('matches nothing above 2,000,000 line cells: old all deleted, then new all added', () => {
      // The same lines on both sides: only the guard keeps them from matching.
      const old = lines(1_000, (n) => `line ${n} with words`);
      const added = lines(2_001, (n) => `line ${n} with words`);
      const diff = computeDiff(old.join('\n'), added.join('\n'));
      const rows = diff.hunks.flatMap((hunk) => hunk.lines);
      expect(heads(diff)).toEqual(['@@ -1,1000 +1,2001 @@']);
      expect([diff.added, diff.removed]).toEqual([2_001, 1_000]);
      expect(rows.slice(0, 1_000).every((row) => row.kind === 'del')).toBe(true);
      expect(rows.slice(1_000).every((row) => row.kind === 'add')).toBe(true);
      // Given up whole: no line is paired word by word either.
      expect(rows.every((row) => row.words === undefined)).toBe(true);
    });

    it('still matches at exactly 2,000,000 line cells', () => {
      const old = lines(1_000, (n) => `line ${n}`);
      const diff = computeDiff(old.join('\n'), [...old, ...lines(1_000, (n) => `more ${n}`)].join('\n'));
      expect([diff.added, diff.removed]).toEqual([1_000, 0]);
    });
  });
});
