// The line diff of an Edit call: the replaced text against the new text, in
// hunks with three lines of context, the changed words of paired lines marked.
// Computed in the page from the two texts alone.

export type DiffRowKind = 'del' | 'add' | 'ctx';

export interface WordSpan {
  text: string;
  changed: boolean;
}

export interface DiffRow {
  kind: DiffRowKind;
  /** 1-based line in the old text (del and ctx rows). */
  oldN?: number;
  /** 1-based line in the new text (add and ctx rows). */
  newN?: number;
  /** The line without its line feed; the old text's line for ctx rows. */
  text: string;
  /** Only on paired del and add rows; joined, the spans give the line. */
  words?: WordSpan[];
}

export interface DiffHunk {
  head: string;
  lines: DiffRow[];
}

export interface Diff {
  hunks: DiffHunk[];
  /** add and del rows of the whole diff, not only those shown in hunks. */
  added: number;
  removed: number;
}

/**
 * The most cells a match table may have. Above it nothing is matched: a
 * longer table would cost more memory and time than a diff in a card is worth.
 */
export const MATCH_CELL_LIMIT = 2_000_000;

export const CONTEXT_LINES = 3;

export interface SequenceMatch {
  matchedA: boolean[];
  matchedB: boolean[];
}

/**
 * Marks the elements of a longest common subsequence of a and b (elements
 * equal when identical). When a.length × b.length is above the limit, nothing
 * matches and no table is made.
 */
export function matchSequences(
  a: readonly string[],
  b: readonly string[],
  limit: number = MATCH_CELL_LIMIT,
): SequenceMatch {
  const rows = a.length;
  const cols = b.length;
  const matchedA = new Array<boolean>(rows).fill(false);
  const matchedB = new Array<boolean>(cols).fill(false);
  if (rows * cols > limit || rows === 0 || cols === 0) return { matchedA, matchedB };

  // table[i * width + j]: length of a longest common subsequence of a from i
  // and b from j; the last row and the last column stay 0.
  const width = cols + 1;
  const table = new Uint32Array((rows + 1) * width);
  for (let i = rows - 1; i >= 0; i -= 1) {
    const ai = a[i];
    const here = i * width;
    const below = here + width;
    for (let j = cols - 1; j >= 0; j -= 1) {
      if (ai === b[j]) {
        table[here + j] = (table[below + j + 1] as number) + 1;
      } else {
        const down = table[below + j] as number;
        const right = table[here + j + 1] as number;
        table[here + j] = down >= right ? down : right;
      }
    }
  }

  let i = 0;
  let j = 0;
  while (i < rows && j < cols) {
    if (a[i] === b[j]) {
      matchedA[i] = true;
      matchedB[j] = true;
      i += 1;
      j += 1;
    } else if ((table[(i + 1) * width + j] as number) >= (table[i * width + j + 1] as number)) {
      i += 1;
    } else {
      j += 1;
    }
  }
  return { matchedA, matchedB };
}

/** An empty text is one empty line; a final line feed leaves an empty last line. */
const splitLines = (text: string): string[] => text.split('\n');

function diffRows(oldLines: readonly string[], newLines: readonly string[], match: SequenceMatch): DiffRow[] {
  const rows: DiffRow[] = [];
  let i = 0;
  let j = 0;
  while (i < oldLines.length || j < newLines.length) {
    if (i < oldLines.length && !match.matchedA[i]) {
      rows.push({ kind: 'del', oldN: i + 1, text: oldLines[i] as string });
      i += 1;
    } else if (j < newLines.length && !match.matchedB[j]) {
      rows.push({ kind: 'add', newN: j + 1, text: newLines[j] as string });
      j += 1;
    } else {
      rows.push({ kind: 'ctx', oldN: i + 1, newN: j + 1, text: oldLines[i] ?? '' });
      i += 1;
      j += 1;
    }
  }
  return rows;
}

const TOKEN = /\s+|\S+/g;
const NOT_SPACE = /\S/;

/** Maximal runs of whitespace and of other characters, in order. */
export const wordTokens = (line: string): string[] => line.match(TOKEN) ?? [];

function spansOf(tokens: readonly string[], matched: readonly boolean[]): WordSpan[] {
  const spans: WordSpan[] = [];
  tokens.forEach((token, index) => {
    // Whitespace is never a change: a reindented word is the same word.
    const changed = !matched[index] && NOT_SPACE.test(token);
    const last = spans.at(-1);
    if (last !== undefined && last.changed === changed) last.text += token;
    else spans.push({ text: token, changed });
  });
  return spans;
}

function markWords(removed: DiffRow, added: DiffRow): void {
  const oldTokens = wordTokens(removed.text);
  const newTokens = wordTokens(added.text);
  const match = matchSequences(oldTokens, newTokens);
  removed.words = spansOf(oldTokens, match.matchedA);
  added.words = spansOf(newTokens, match.matchedB);
}

/** Pairs each run of del rows with the run of add rows right after it. */
function markChangedWords(rows: readonly DiffRow[]): void {
  let k = 0;
  while (k < rows.length) {
    if (rows[k]?.kind !== 'del') {
      k += 1;
      continue;
    }
    const delStart = k;
    while (rows[k]?.kind === 'del') k += 1;
    const addStart = k;
    while (rows[k]?.kind === 'add') k += 1;
    const pairs = Math.min(addStart - delStart, k - addStart);
    for (let p = 0; p < pairs; p += 1) markWords(rows[delStart + p] as DiffRow, rows[addStart + p] as DiffRow);
  }
}

/** Rows that are changes or lie within the context of one. */
function shownRows(rows: readonly DiffRow[]): boolean[] {
  const shown = new Array<boolean>(rows.length).fill(false);
  rows.forEach((row, index) => {
    if (row.kind === 'ctx') return;
    const from = Math.max(0, index - CONTEXT_LINES);
    const to = Math.min(rows.length - 1, index + CONTEXT_LINES);
    for (let k = from; k <= to; k += 1) shown[k] = true;
  });
  return shown;
}

interface OpenHunk {
  oldStart: number;
  newStart: number;
  lines: DiffRow[];
}

function closeHunk(open: OpenHunk): DiffHunk {
  const oldCount = open.lines.filter((row) => row.kind !== 'add').length;
  const newCount = open.lines.filter((row) => row.kind !== 'del').length;
  return {
    head: `@@ -${open.oldStart},${oldCount} +${open.newStart},${newCount} @@`,
    lines: open.lines,
  };
}

function groupHunks(rows: readonly DiffRow[]): DiffHunk[] {
  const shown = shownRows(rows);
  const hunks: DiffHunk[] = [];
  let open: OpenHunk | null = null;
  for (const [index, row] of rows.entries()) {
    if (!shown[index]) {
      // A row outside every context is more than 3 rows past the last change.
      if (open !== null) hunks.push(closeHunk(open));
      open = null;
      continue;
    }
    // Only the very first row can open a hunk on a change; its missing side starts at 1.
    open ??= { oldStart: row.oldN ?? 1, newStart: row.newN ?? 1, lines: [] };
    open.lines.push(row);
  }
  if (open !== null) hunks.push(closeHunk(open));
  return hunks;
}

export function computeDiff(oldText: string, newText: string): Diff {
  const oldLines = splitLines(oldText);
  const newLines = splitLines(newText);
  const match = matchSequences(oldLines, newLines);
  const rows = diffRows(oldLines, newLines, match);
  // Above the limit the texts are shown as deleted and added whole: pairing
  // their lines word by word would cost what the limit was there to save.
  const gaveUp = oldLines.length * newLines.length > MATCH_CELL_LIMIT;
  if (!gaveUp) markChangedWords(rows);
  let added = 0;
  let removed = 0;
  for (const row of rows) {
    if (row.kind === 'add') added += 1;
    else if (row.kind === 'del') removed += 1;
  }
  return { hunks: groupHunks(rows), added, removed };
}
