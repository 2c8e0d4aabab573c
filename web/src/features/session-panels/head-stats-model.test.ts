import { describe, expect, it } from 'vitest';

import { meterHeat } from './head-stats-model';

describe('meterHeat', () => {
  it.each([
    [0, null],
    [69.9, null],
    [70, 'warm'],
    [89.9, 'warm'],
    [90, 'hot'],
    [100, 'hot'],
  ])('%d %% is %s', (percent, heat) => {
    expect(meterHeat(percent)).toBe(heat);
  });
});
