import { describe, expect, it } from 'vitest';

import { shownDays } from './gantt-layout';
import { dayNumber } from './schedule-dates';
import { issue, project } from './schedule-fixture';

const day = (text: string) => dayNumber(text) as number;

describe('shownDays', () => {
  it.each([
    ['a start alone', [project('A', { start: '2026-03-10' })], '2026-03-09', 3, false],
    ['a due beyond the target', [project('A', { start: '2026-03-10', target: '2026-03-12', issues: [issue('I', '2026-03-20')] })], '2026-03-09', 13, false],
    ['dates 90 days apart (92 columns)', [project('A', { start: '2026-01-01', target: '2026-03-31' })], '2025-12-31', 92, false],
    ['dates 91 days apart', [project('A', { start: '2026-01-01', target: '2026-04-01' })], '2025-12-31', 92, true],
    ['only texts that are no dates', [project('A', { start: '2026-02-30', target: 'soon' })], '2026-06-30', 17, false],
  ])('%s', (_, projects, first, count, cut) => {
    expect(shownDays(projects, day('2026-07-01'))).toEqual({ first: day(first), count, cut });
  });
});
