import { describe, expect, it } from 'vitest';

import type { CreditStatus } from '../../types/records';
import { formatMeterTokens, meterLook } from './meter-model';

const credit = (fields: Partial<CreditStatus>): CreditStatus => ({
  used: 0,
  total: 1_000_000,
  limited: false,
  limited_until: null,
  reset_hint: null,
  ...fields,
});

// 14:05 local time, whatever the test machine's zone.
const AT_14_05 = new Date(2026, 2, 1, 14, 5).getTime();

describe('the subscription meter', () => {
  it.each([
    { n: 0, text: '0' },
    { n: 999, text: '999' },
    { n: 1_000, text: '1k' },
    { n: 949_600, text: '950k' },
    { n: 999_999, text: '1000k' },
    { n: 1_000_000, text: '1.0M' },
    { n: 1_249_999, text: '1.2M' },
  ])('writes $n tokens as $text', ({ n, text }) => {
    expect(formatMeterTokens(n)).toBe(text);
  });

  it.each([
    {
      name: 'plain',
      credit: credit({ used: 420_000 }),
      look: { percent: 42, low: false, limited: false, label: 'подписка', tooltip: 'Подписка (не API) · 420k / 1.0M токенов за 5ч' },
    },
    {
      name: '900,000 of 1,000,000 is close to the limit',
      credit: credit({ used: 900_000 }),
      look: { percent: 90, low: true, limited: false, label: 'лимит близко' },
    },
    {
      name: 'exactly 85 % is not yet low',
      credit: credit({ used: 850_000 }),
      look: { percent: 85, low: false, label: 'подписка' },
    },
    {
      name: 'more than the total stays at 100 %',
      credit: credit({ used: 1_500_000 }),
      look: { percent: 100, low: true },
    },
    {
      name: 'a total of 0 divides by 1',
      credit: credit({ used: 5, total: 0 }),
      look: { percent: 100, tooltip: 'Подписка (не API) · 5 / 0 токенов за 5ч' },
    },
    {
      name: 'limited with a reset hint',
      credit: credit({ used: 990_000, limited: true, reset_hint: '15:30', limited_until: AT_14_05 }),
      look: {
        low: false,
        limited: true,
        label: 'rate-limited до 15:30',
        tooltip: 'Подписка (не API) · 990k / 1.0M токенов за 5ч · rate-limit: новые сессии в очереди',
      },
    },
    {
      name: 'limited until a time, as local hours and minutes',
      credit: credit({ limited: true, reset_hint: '', limited_until: AT_14_05 }),
      look: { label: 'rate-limited до 14:05' },
    },
    {
      name: 'limited with neither hint nor time',
      credit: credit({ limited: true }),
      look: { label: 'rate-limited до скоро' },
    },
  ])('$name', ({ credit: status, look }) => {
    expect(meterLook(status)).toMatchObject(look);
  });
});
