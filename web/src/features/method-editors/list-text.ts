// The list fields of the draft editor as text: acceptance criteria one a line,
// blockers separated by commas.

/** Lines that are empty after trimming are dropped; the others stay as typed. */
export function parseAcText(text: string): string[] {
  return text.split(/\r?\n/).filter((line) => line.trim() !== '');
}

/** Pieces between commas, trimmed, empty ones dropped. */
export function parseBlockedByText(text: string): string[] {
  return text
    .split(',')
    .map((piece) => piece.trim())
    .filter((piece) => piece !== '');
}

export const joinAc = (ac: readonly string[]) => ac.join('\n');
export const joinBlockedBy = (blockedBy: readonly string[]) => blockedBy.join(', ');

/** Rows of the ac text area: one more than its items, at least 2. */
export function acRows(itemCount: number): number {
  return Math.max(2, itemCount + 1);
}
