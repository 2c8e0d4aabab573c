import { describe, expect, it } from 'vitest';

import { project } from './schedule-fixture';
import { uniqueSchedule } from './unique-schedule';

describe('uniqueSchedule', () => {
  it('gives a repeated key the first free suffix and keeps everything else', () => {
    const schedule = {
      title: 'Q3',
      projects: [
        project('P1', { name: 'one', start: '2026-03-01' }),
        project('P1', { name: 'two' }),
        project('P1-2', { name: 'three' }),
        project('P1', { name: 'four', blockedBy: ['P1-2'] }),
      ],
    };
    const result = uniqueSchedule(schedule);
    expect(result.projects.map((p) => [p.key, p.name])).toEqual([
      ['P1', 'one'],
      ['P1-3', 'two'],
      ['P1-2', 'three'],
      ['P1-4', 'four'],
    ]);
    expect(result.title).toBe('Q3');
    expect(result.projects[0]).toEqual(schedule.projects[0]);
    expect(Object.keys(result.projects[1] ?? {})).toEqual(['key', 'name', 'blockedBy', 'issues']);
  });

  it('drops repeated blocker entries, first one kept in place', () => {
    const result = uniqueSchedule({ projects: [project('A', { blockedBy: ['B', 'C', 'B', 'C', 'D'] })] });
    expect(result.projects[0]?.blockedBy).toEqual(['B', 'C', 'D']);
  });
});
