import { describe, expect, it } from 'vitest';

import { formatElapsed, relativeTime, shortDate } from './time-format';

describe('formatElapsed', () => {
  it.each<[number, string]>([
    [-5000, '0s'],
    [0, '0s'],
    [999, '0s'],
    [59_999, '59s'],
    [60_000, '1m 0s'],
    [61_000, '1m 1s'],
    [3_599_999, '59m 59s'],
    [3_600_000, '1h 0m'],
    [3_661_000, '1h 1m'],
    [90_000_000, '25h 0m'],
  ])('%d ms gives %s', (ms, expected) => {
    expect(formatElapsed(ms)).toBe(expected);
  });
});

describe('relativeTime', () => {
  const now = 1_760_000_000_500; // half a second past a whole second
  const secondsAgo = (d: number) => Math.floor(now / 1000) - d;
  it.each<[string, number | null, string]>([
    ['absent', null, '—'],
    ['0', 0, '—'],
    ['in the future', secondsAgo(-300), 'только что'],
    ['9 s', secondsAgo(9), 'только что'],
    ['10 s', secondsAgo(10), '10 сек назад'],
    ['59 s', secondsAgo(59), '59 сек назад'],
    ['60 s', secondsAgo(60), '1 мин назад'],
    ['3599 s', secondsAgo(3599), '59 мин назад'],
    ['3600 s', secondsAgo(3600), '1 ч назад'],
    ['86399 s', secondsAgo(86399), '23 ч назад'],
    ['86400 s', secondsAgo(86400), 'вчера'],
    ['172799 s', secondsAgo(172799), 'вчера'],
    ['172800 s', secondsAgo(172800), '2 дн назад'],
  ])('%s ago gives %j', (_name, time, expected) => {
    expect(relativeTime(time, now)).toBe(expected);
  });
});

describe('shortDate', () => {
  it('writes the local day and the short Russian month, a dash for none', () => {
    const fifthOfMarch = new Date(2025, 2, 5, 12).getTime() / 1000;
    expect(shortDate(fifthOfMarch)).toBe('5 мар.');
    expect(shortDate(0)).toBe('—');
  });
});
