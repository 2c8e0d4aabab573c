import { describe, expect, it } from 'vitest';

import { blockerOrder } from './blocker-order';
import { project } from './schedule-fixture';

const keysOf = (projects: { key: string }[]) => projects.map((p) => p.key);

describe('blockerOrder', () => {
  it('puts a chain in blocker order and keeps free projects in input order', () => {
    const result = blockerOrder([
      project('C', { blockedBy: ['B'] }),
      project('X'),
      project('B', { blockedBy: ['A'] }),
      project('A'),
      project('Y'),
    ]);
    expect(keysOf(result.order)).toEqual(['X', 'A', 'Y', 'B', 'C']);
    expect(result.positions).toEqual([1, 3, 4, 2, 0]);
    expect(result.cycle).toBe(false);
    expect([...result.placed].sort()).toEqual([0, 1, 2, 3, 4]);
  });

  it('places a project after every one of its blockers', () => {
    const result = blockerOrder([
      project('D', { blockedBy: ['B', 'C'] }),
      project('C', { blockedBy: ['A'] }),
      project('B'),
      project('A'),
    ]);
    expect(keysOf(result.order)).toEqual(['B', 'A', 'C', 'D']);
  });

  it('reports a cycle and appends its projects, and what waits on them, in input order', () => {
    const result = blockerOrder([
      project('A', { blockedBy: ['B'] }),
      project('F'),
      project('B', { blockedBy: ['A'] }),
      project('C', { blockedBy: ['A'] }),
    ]);
    expect(result.cycle).toBe(true);
    expect(keysOf(result.order)).toEqual(['F', 'A', 'B', 'C']);
    expect([...result.placed]).toEqual([1]);
  });

  it('ignores keys of no project and repeated entries', () => {
    const result = blockerOrder([
      project('B', { blockedBy: ['GONE', 'A', 'A'] }),
      project('A', { blockedBy: ['NOPE'] }),
    ]);
    expect(keysOf(result.order)).toEqual(['A', 'B']);
    expect(result.cycle).toBe(false);
  });

  it('does not let a project block itself', () => {
    const result = blockerOrder([project('A', { blockedBy: ['A'] }), project('B', { blockedBy: ['A', 'B'] })]);
    expect(keysOf(result.order)).toEqual(['A', 'B']);
    expect(result.cycle).toBe(false);
  });

  it('keeps both projects of a repeated key, and their dependant waits for both', () => {
    const first = project('A', { name: 'first' });
    const second = project('A', { name: 'second', blockedBy: ['Z'] });
    const result = blockerOrder([project('C', { blockedBy: ['A'] }), first, second, project('Z')]);
    expect(result.order.map((p) => p.name || p.key)).toEqual(['first', 'Z', 'second', 'C']);
    expect(result.cycle).toBe(false);
  });

  it('orders an empty schedule', () => {
    expect(blockerOrder([])).toEqual({ order: [], positions: [], placed: new Set(), cycle: false });
  });
});
