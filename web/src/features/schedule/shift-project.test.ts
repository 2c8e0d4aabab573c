import { describe, expect, it } from 'vitest';

import { issue, project } from './schedule-fixture';
import { shiftProject } from './shift-project';

describe('shiftProject', () => {
  it('moves start, target and every due across a month and a year', () => {
    const moved = shiftProject(
      project('A', { start: '2026-12-30', target: '2027-01-02', issues: [issue('I1', '2027-02-27')] }),
      3,
    );
    expect([moved.start, moved.target, moved.issues[0]?.due]).toEqual(['2027-01-02', '2027-01-05', '2027-03-02']);
  });

  it('keeps absent dates absent and texts that are no dates as they are', () => {
    const original = project('A', {
      name: 'Alpha',
      target: 'soon',
      blockedBy: ['B'],
      issues: [issue('I1'), issue('I2', '2026-02-30')],
    });
    const moved = shiftProject(original, -4);
    expect(moved).toEqual(original);
    expect('start' in moved).toBe(false);
    expect('due' in (moved.issues[0] ?? {})).toBe(false);
  });
});
