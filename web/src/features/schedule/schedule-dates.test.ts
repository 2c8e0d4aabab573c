import { describe, expect, it } from 'vitest';

import { dayNumber, dayOfMonth, dayToIso, isWeekend, todayNumber } from './schedule-dates';

describe('dayNumber reads only real calendar days', () => {
  it.each([
    ['1970-01-01', 0],
    ['1970-01-02', 1],
    ['1969-12-31', -1],
    ['2026-03-10', 20522],
    ['2024-02-29', 19782],
    ['2000-02-29', 11016],
    ['0099-12-31', -683_004],
  ])('%s is day %i', (text, day) => {
    expect(dayNumber(text)).toBe(day);
    expect(dayToIso(day)).toBe(text);
  });

  it.each([
    ['2026-02-30', 'a day its month does not have'],
    ['2025-02-29', 'the leap day of a common year'],
    ['1900-02-29', 'the leap day of a century that is not leap'],
    ['2026-13-01', 'month 13'],
    ['2026-00-10', 'month 0'],
    ['2026-04-31', 'April 31'],
    ['2026-3-10', 'a one-digit month'],
    ['2026-03-10T00:00:00Z', 'a full timestamp'],
    [' 2026-03-10', 'a leading space'],
    ['2026-03-10\n', 'a trailing line break'],
    ['10.03.2026', 'a local order'],
    ['March 10, 2026', 'English words, which some engines still read'],
    ['2026/03/10', 'slashes'],
    ['+02026-03-10', 'an expanded year'],
    ['', 'the empty text'],
  ])('%j gives no day (%s)', (text) => {
    expect(dayNumber(text)).toBeNull();
  });

  it('gives no day for an absent date', () => {
    expect(dayNumber(undefined)).toBeNull();
  });
});

describe('days of the calendar', () => {
  it('counts today in UTC, whatever the hour', () => {
    expect(todayNumber(Date.UTC(2026, 2, 10, 0, 0, 0))).toBe(20522);
    expect(todayNumber(Date.UTC(2026, 2, 10, 23, 59, 59, 999))).toBe(20522);
  });

  it('knows the weekend and the day of the month', () => {
    // 2026-03-07 is a Saturday.
    const saturday = dayNumber('2026-03-07') as number;
    expect([0, 1, 2, 3, 4, 5, 6].map((n) => isWeekend(saturday + n))).toEqual([
      true, true, false, false, false, false, false,
    ]);
    expect(isWeekend(-4)).toBe(true); // 1969-12-28, a Sunday
    expect(isWeekend(-3)).toBe(false); // 1969-12-29, a Monday
    expect(dayOfMonth(saturday)).toBe(7);
  });
});
