// The one fuzzy matcher of every search list: a substring scores by how early
// it starts, anything else as a greedy subsequence that rewards runs and word
// starts.

function isWordStart(text: string, index: number): boolean {
  if (index === 0) return true;
  const before = text[index - 1];
  return before === ' ' || before === '-';
}

/** The score of a text for a query, or null when it does not match. */
export function fuzzyScore(query: string, text: string): number | null {
  const q = query.toLowerCase().trim();
  if (q === '') return 0;
  const t = text.toLowerCase();
  const at = t.indexOf(q);
  if (at !== -1) return 100 - Math.min(at, 50);
  let score = 0;
  let previous = -1;
  for (let i = 0; i < q.length; i += 1) {
    const found = t.indexOf(q.charAt(i), previous + 1);
    if (found === -1) return null;
    score += previous !== -1 && found === previous + 1 ? 3 : 1;
    if (isWordStart(t, found)) score += 2;
    previous = found;
  }
  return score;
}

/** The items that match, best first; equal scores keep their order. */
export function fuzzyRank<T>(query: string, items: readonly T[], textOf: (item: T) => string): T[] {
  if (query.trim() === '') return [...items];
  const scored: { item: T; score: number }[] = [];
  for (const item of items) {
    const score = fuzzyScore(query, textOf(item));
    if (score !== null) scored.push({ item, score });
  }
  scored.sort((a, b) => b.score - a.score);
  return scored.map(({ item }) => item);
}
