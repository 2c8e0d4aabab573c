import { describe, expect, it } from 'vitest';

import type { ColumnEntry, ColumnId } from '../session-table/columns';
import { dragTarget, hideColumn, moveShown, rowOffset, showColumn } from './column-list-model';

// "+" shown, "-" hidden: a compact way to write a column list.
const cols = (...spec: string[]): ColumnEntry[] =>
  spec.map((s) => ({ id: s.slice(1) as ColumnId, on: s.startsWith('+'), w: 0 }));
const spec = (list: readonly ColumnEntry[]) => list.map((e) => `${e.on ? '+' : '-'}${e.id}`);

describe('column list', () => {
  it.each<[string, number, number, number]>([
    ['no travel stays', 1, 0, 1],
    ['half a pitch rounds to the next slot', 1, 22, 2],
    ['far past the end is the last slot', 0, 5000, 3],
    ['far above the top is the first slot', 3, -5000, 0],
  ])('drag target: %s', (_name, start, dy, expected) => {
    expect(dragTarget(start, dy, 4)).toBe(expected);
  });

  it('while dragging down, the rows passed move one pitch up; the dragged row follows the pointer', () => {
    const drag = { start: 1, target: 3, dy: 95 };
    expect([0, 1, 2, 3, 4].map((i) => rowOffset(i, drag))).toEqual([0, 44 + 95, 44, 88, 176]);
    const up = { start: 3, target: 1, dy: -90 };
    expect([0, 1, 2, 3, 4].map((i) => rowOffset(i, up))).toEqual([0, 88, 132, 132 - 90, 176]);
    expect(rowOffset(2, null)).toBe(88);
  });

  it.each<[string, ColumnEntry[], number, number, string[]]>([
    [
      'the new shown order goes into the shown slots; hidden entries keep their places',
      cols('+status', '-id', '+title', '-labels', '+model'),
      0,
      2,
      ['+title', '-id', '+model', '-labels', '+status'],
    ],
    ['moving up past the title', cols('+title', '-id', '+model'), 1, 0, ['+model', '-id', '+title']],
    ['a drop on its own slot changes nothing', cols('+status', '+title'), 1, 1, ['+status', '+title']],
  ])('reorder: %s', (_name, list, from, to, expected) => {
    expect(spec(moveShown(list, from, to))).toEqual(expected);
  });

  it.each<[string, ColumnEntry[], string, string[]]>([
    ['after the last shown entry, not at its table place', cols('-id', '+status', '+title', '-labels', '-model'), 'model', ['-id', '+status', '+title', '+model', '-labels']],
    ['first when nothing is shown', cols('-id', '-status'), 'status', ['+status', '-id']],
  ])('adding back a hidden column: %s', (_name, list, id, expected) => {
    expect(spec(showColumn(list, id))).toEqual(expected);
  });

  it('hiding keeps the entry in its place', () => {
    expect(spec(hideColumn(cols('+status', '+model', '+title'), 'model'))).toEqual(['+status', '-model', '+title']);
  });
});
