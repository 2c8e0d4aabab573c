// The typing of the agent's prose: it appears in fewer than 90 steps, about a
// second at most whatever its length, as plain paragraphs until it is whole.

export const FIRST_STEP_MS = 60;

/** Characters added per step for a text of `length` characters. */
export function typingStep(length: number): number {
  return Math.round(length / 90) + 2;
}

/** The pause before the next step; `random` is uniform in [0, 1). */
export function nextStepDelay(random: number): number {
  return 6 + random * 10;
}

/** The shown length after one more step, never past the text. */
export function advanceShown(shown: number, length: number): number {
  return Math.min(length, shown + typingStep(length));
}

/** The typed prefix as paragraphs: split at every blank line. */
export function typedParagraphs(prefix: string): string[] {
  return prefix.split('\n\n');
}
