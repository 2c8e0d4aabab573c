import { describe, expect, it } from 'vitest';

import type { FeedItem } from '../feed/feed-item';
import { catchUpEnd, instantEnd, instantTest, pacingOf, revealDelay } from './reveal-model';

const tool = (seq: number): FeedItem => ({ kind: 'tool', id: `t${seq}`, seq, name: 'Bash', arg: '', status: 'ok' });
const gate = (seq: number, resolved?: 'approve' | 'deny'): FeedItem => ({
  kind: 'gate',
  id: `g${seq}`,
  seq,
  tool: 'Bash',
  cmd: '',
  input: {},
  ...(resolved ? { resolved } : {}),
});

describe('revealDelay and pacingOf', () => {
  const base = { id: 'x', seq: 1 };
  it.each<[string, FeedItem, ReturnType<typeof pacingOf>]>([
    ['tool', tool(1), { kind: 'delay', ms: 420 }],
    ['think', { ...base, kind: 'think', text: 'hm' }, { kind: 'delay', ms: 360 }],
    ['wave', { ...base, kind: 'wave', text: 'W1' }, { kind: 'delay', ms: 380 }],
    ['operator prose', { ...base, kind: 'prose', who: 'user', text: 'hi' }, { kind: 'delay', ms: 40 }],
    ['operator image', { ...base, kind: 'image', who: 'user', url: 'data:' }, { kind: 'delay', ms: 40 }],
    ['agent image', { ...base, kind: 'image', who: 'agent', url: 'data:' }, { kind: 'delay', ms: 200 }],
    ['decided gate', gate(1, 'deny'), { kind: 'delay', ms: 200 }],
    ['plan', { ...base, kind: 'plan', title: 'План', todos: [] }, { kind: 'delay', ms: 200 }],
    ['plan-doc', { ...base, kind: 'plan-doc', title: 'План (ExitPlanMode)', text: 'p' }, { kind: 'delay', ms: 200 }],
    ['done-mark', { ...base, kind: 'done-mark' }, { kind: 'delay', ms: 200 }],
    ['undecided gate', gate(1), { kind: 'hold' }],
    ['typed agent prose', { ...base, kind: 'prose', who: 'agent', text: 'hi' }, { kind: 'typing' }],
  ])('%s', (_name, item, pacing) => {
    expect(pacingOf(item, true)).toEqual(pacing);
    if (pacing.kind === 'delay') expect(revealDelay(item)).toBe(pacing.ms);
  });

  it('an agent prose that is not typed moves on at once', () => {
    expect(pacingOf({ id: 'p', seq: 1, kind: 'prose', who: 'agent', text: 'hi' }, false)).toEqual({ kind: 'delay', ms: 0 });
  });
});

describe('instantEnd', () => {
  const items = [tool(1), tool(2), tool(5), tool(3), tool(6)];
  it.each([
    ['history up to seq 2', 2, [], 2],
    ['history up to seq 5, an out-of-order seq 3 included', 5, [], 4],
    ['a seen item carries the run past history', 2, ['t5'], 3],
    ['a seen item after a new one does not', 0, ['t2'], 0],
    ['everything', 9, [], 5],
  ])('%s', (_name, upTo, seen, end) => {
    const seenIds = new Set<string>(seen);
    expect(instantEnd(items, 0, instantTest(upTo, (id) => seenIds.has(id)))).toBe(end);
  });

  it('searches on from the shown items', () => {
    expect(instantEnd(items, 3, instantTest(0, () => false))).toBe(3);
    expect(instantEnd(items, 9, instantTest(0, () => false))).toBe(5);
  });
});

describe('catchUpEnd', () => {
  const many = (count: number) => Array.from({ length: count }, (_, index) => tool(index + 1));
  it.each([
    ['a short queue is paced', many(10), 0, 0],
    ['a long queue keeps the newest twelve to pace', many(40), 3, 28],
    ['nothing waits', many(40), 40, 40],
  ])('%s', (_name, items, revealed, end) => {
    expect(catchUpEnd(items, revealed)).toBe(end);
  });

  it('never jumps past an undecided gate, and passes a decided one', () => {
    const items = [...many(5), gate(6), ...many(30).map((item, index) => ({ ...item, id: `n${index}`, seq: 7 + index }))];
    expect(catchUpEnd(items, 0)).toBe(5);
    const decided = items.map((item) => (item.kind === 'gate' ? { ...item, resolved: 'approve' as const } : item));
    expect(catchUpEnd(decided, 0)).toBe(decided.length - 12);
  });
});
