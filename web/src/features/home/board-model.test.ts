import { describe, expect, it } from 'vitest';

import { defaultDisplay, type ColumnId } from '../session-table/columns';
import { cardProperties } from './board-model';

const allOn = defaultDisplay().cols.map((entry) => ({ ...entry, on: true }));
const missing = (group: string) =>
  allOn.map((e) => e.id).filter((id) => !cardProperties(allOn, group).has(id as ColumnId));

describe('card properties', () => {
  it.each<[string, string[]]>([
    ['none', ['status']],
    ['status', ['status']],
    ['label', ['labels']],
    ['kind', ['kind']],
    ['priority', ['priority']],
    ['initiative', ['initiative']],
    ['project', ['project']],
    ['repo', []],
  ])('a board grouped by %s leaves out %j', (group, expected) => {
    expect(missing(group)).toEqual(expected);
  });

  it('hidden entries are left out', () => {
    expect([...cardProperties(defaultDisplay().cols, 'label')]).toEqual([
      'status', 'activity', 'title', 'kind', 'repos', 'model', 'autonomy', 'updated',
    ]);
  });
});
