import { describe, expect, it } from 'vitest';

import type { FilterProp } from '../session-table/filters';
import { pickerItems } from './filter-picker-model';

const candidates: Record<FilterProp, string[]> = {
  status: ['paused', 'waiting_approval'],
  label: Array.from({ length: 15 }, (_v, i) => `label-${String(i).padStart(2, '0')}`),
  initiative: ['Вход'],
  project: ['Kelm'],
  kind: ['Adhoc', 'Issue'],
  type: ['task'],
  repo: ['pellion', 'selvo'],
  autonomy: ['all', 'safe'],
};
const texts = (prop: FilterProp | null, query: string) =>
  pickerItems(prop, query, (p) => candidates[p]).map((item) =>
    item.kind === 'prop' ? item.label : prop === null ? `${item.label} › ${item.value}` : item.value,
  );

describe('picker items', () => {
  it('a blank query lists the eight properties only', () => {
    expect(texts(null, '  ')).toEqual(['Status', 'Label', 'Initiative', 'Project', 'Kind', 'Type', 'Repo', 'Autonomy']);
  });

  it('a query lists the matching properties, then values in property order, not by score', () => {
    expect(texts(null, 'st')).toEqual(['Status']);
    expect(texts(null, 'se')).toEqual(['Status › paused', 'Kind › Issue', 'Repo › selvo', 'Autonomy › safe']);
  });

  it('keeps at most twelve values', () => {
    const items = texts(null, 'label');
    expect(items[0]).toBe('Label');
    expect(items.slice(1)).toEqual(candidates.label.slice(0, 12).map((v) => `Label › ${v}`));
  });

  it('inside a property: all values for a blank query, else ranked', () => {
    expect(texts('repo', '')).toEqual(['pellion', 'selvo']);
    expect(texts('repo', 'o')).toEqual(['selvo', 'pellion']);
    expect(texts('kind', 'zz')).toEqual([]);
  });
});
