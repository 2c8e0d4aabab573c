import { describe, expect, it } from 'vitest';

import { advanceShown, nextStepDelay, typedParagraphs, typingStep } from './typing-model';

describe('typing steps', () => {
  it.each([
    [1, 2],
    [44, 2],
    [45, 3], // 0.5 rounds up
    [90, 3],
    [134, 3],
    [135, 4],
    [900, 12],
    [9000, 102],
  ])('a text of %i characters grows by %i per step', (length, step) => {
    expect(typingStep(length)).toBe(step);
  });

  it.each([1, 45, 89, 90, 1000, 12345])('a text of %i characters types in fewer than 90 steps', (length) => {
    let shown = 0;
    let steps = 0;
    while (shown < length) {
      shown = advanceShown(shown, length);
      steps += 1;
    }
    expect(shown).toBe(length);
    expect(steps).toBeLessThan(90);
  });

  it.each([
    [0, 6],
    [0.5, 11],
    [0.999, 15.99],
  ])('random %f waits %f ms for the next step', (random, ms) => {
    expect(nextStepDelay(random)).toBeCloseTo(ms);
  });

  it('splits the typed prefix at blank lines only', () => {
    expect(typedParagraphs('one\ntwo\n\nthree\n')).toEqual(['one\ntwo', 'three\n']);
  });
});
