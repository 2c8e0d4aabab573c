import { describe, expect, it } from 'vitest';

import type { ScheduleProject } from '../method/reports';
import { cascadeStarts } from './cascade-starts';
import { issue, project } from './schedule-fixture';
import { shiftProject } from './shift-project';

const datesOf = (projects: ScheduleProject[]) =>
  projects.map((p) => [p.key, p.start, p.target, ...p.issues.map((i) => i.due)]);

const blockerA = project('A', { start: '2026-03-01', target: '2026-03-10' });
const blockedB = project('B', {
  start: '2026-03-05',
  target: '2026-03-08',
  blockedBy: ['A'],
  issues: [issue('B-1', '2026-03-06'), issue('B-2')],
});

describe('cascadeStarts', () => {
  it('starts a blocked project on its blocker’s target and moves its dates with it', () => {
    const result = cascadeStarts([blockedB, blockerA]);
    expect(datesOf(result)).toEqual([
      ['B', '2026-03-10', '2026-03-13', '2026-03-11', undefined],
      ['A', '2026-03-01', '2026-03-10'],
    ]);
    expect(result[0]?.issues[1]).toEqual(issue('B-2'));
    expect(result[1]).toBe(blockerA);
  });

  it('keeps the key order of the records it moves', () => {
    const [moved] = cascadeStarts([blockedB, blockerA]);
    expect(Object.keys(moved ?? {})).toEqual(['key', 'name', 'start', 'target', 'blockedBy', 'issues']);
    expect(Object.keys(moved?.issues[0] ?? {})).toEqual(['key', 'title', 'due']);
  });

  it('moves only later, never back when a blocker moves earlier or an edge goes', () => {
    const pushed = cascadeStarts([blockerA, blockedB]);
    const aLater = cascadeStarts([shiftProject(pushed[0] as ScheduleProject, 3), pushed[1] as ScheduleProject]);
    expect(datesOf(aLater)[1]?.slice(0, 3)).toEqual(['B', '2026-03-13', '2026-03-16']);
    const aBack = cascadeStarts([shiftProject(aLater[0] as ScheduleProject, -6), aLater[1] as ScheduleProject]);
    expect(aBack[1]).toEqual(aLater[1]);
    const unlinked = cascadeStarts([aLater[0] as ScheduleProject, { ...(aLater[1] as ScheduleProject), blockedBy: [] }]);
    expect(unlinked[1]?.start).toBe('2026-03-13');
  });

  it.each([
    ['no start', project('B', { target: '2026-03-02', blockedBy: ['A'] })],
    ['a start that is no date', project('B', { start: '2026-02-30', target: '2026-03-02', blockedBy: ['A'] })],
  ])('never moves a project with %s', (_, blocked) => {
    expect(cascadeStarts([blockerA, blocked])[1]).toBe(blocked);
  });

  it('ignores a blocker without a target, and keys of no project', () => {
    const undated = project('A', { start: '2026-04-01' });
    const blocked = project('B', { start: '2026-03-01', target: '2026-03-02', blockedBy: ['A', 'GONE'] });
    expect(cascadeStarts([undated, blocked])[1]).toBe(blocked);
  });

  it('takes the latest target among several blockers', () => {
    const other = project('C', { start: '2026-03-01', target: '2026-03-20' });
    const blocked = project('B', { start: '2026-03-02', target: '2026-03-03', blockedBy: ['A', 'C'] });
    expect(cascadeStarts([blockerA, other, blocked])[2]?.start).toBe('2026-03-20');
  });

  it('runs down a whole chain in one pass, whatever the input order', () => {
    const c = project('C', { start: '2026-03-01', target: '2026-03-02', blockedBy: ['B'] });
    const b = project('B', { start: '2026-03-01', target: '2026-03-04', blockedBy: ['A'] });
    const result = cascadeStarts([c, b, blockerA]);
    expect(datesOf(result)).toEqual([
      ['C', '2026-03-13', '2026-03-14'],
      ['B', '2026-03-10', '2026-03-13'],
      ['A', '2026-03-01', '2026-03-10'],
    ]);
    expect(cascadeStarts(result)).toEqual(result);
  });

  it('leaves a cycle and what waits on it where they are, however often it runs', () => {
    const a = project('A', { start: '2026-03-01', target: '2026-03-10', blockedBy: ['B'] });
    const b = project('B', { start: '2026-03-02', target: '2026-03-12', blockedBy: ['A'] });
    const c = project('C', { start: '2026-03-01', target: '2026-03-02', blockedBy: ['A'] });
    let projects = [a, b, c];
    for (let pass = 0; pass < 5; pass++) projects = cascadeStarts(projects);
    expect(projects).toEqual([a, b, c]);
  });

  it('does not push a project that names itself as its blocker', () => {
    const self = project('A', { start: '2026-03-01', target: '2026-03-10', blockedBy: ['A'] });
    expect(cascadeStarts([self])[0]).toBe(self);
  });
});
