import { describe, expect, it } from 'vitest';

import { briefLine, handoffAge } from './handoff-age';

const NOW = 1_760_000_000;

describe('handoffAge', () => {
  it.each([
    [30, '1м назад'],
    [89, '1м назад'],
    [90, '2м назад'],
    [3_590, '60м назад'],
    [3_600, '1ч назад'],
    [7_200, '2ч назад'],
    [86_399, '24ч назад'],
    [86_400, '1д назад'],
    [129_600, '2д назад'],
    [-600, '1м назад'],
  ])('a note modified %i s ago is %j', (ago, text) => {
    expect(handoffAge(NOW - ago, NOW)).toBe(text);
  });

  it.each([0, null, undefined])('a note without a time (%j) is "—"', (modified) => {
    expect(handoffAge(modified, NOW)).toBe('—');
  });
});

describe('briefLine', () => {
  it.each([
    ['# Handoff DRAVO-7\n\nСессия: s-1 · kelm\nСтатус: paused\nдальше', ' · Сессия: s-1 · kelm · Статус: paused'],
    ['# одна строка', ''],
    ['a\r\nb\r\nc', 'b · c'],
    ['', ''],
  ])('%j gives %j', (brief, line) => {
    expect(briefLine(brief)).toBe(line);
  });
});
