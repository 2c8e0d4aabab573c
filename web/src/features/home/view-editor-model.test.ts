import { describe, expect, it } from 'vitest';

import type { FilterClause } from '../session-table/filters';
import type { ViewDef } from '../../types/records';
import { editorStart, newViewId, viewToSave } from './view-editor-model';

const clause = (prop: string, ...values: string[]): FilterClause => ({ prop, op: 'in', values });
const saved: ViewDef = { id: 'v-1', name: 'Баги', description: 'keep', filters: '[{"prop":"label","op":"in","values":["bug"]}]', position: 4 };

describe('view editor rules', () => {
  it('a new id is "v-", the time in base 36, "-" and five base-36 characters', () => {
    expect(newViewId(1_760_000_000_000, () => 0.5)).toBe('v-mgj6k3cw-iiiii');
    expect(newViewId()).toMatch(/^v-[0-9a-z]+-[0-9a-z]{5}$/);
  });

  it.each<[string, string | undefined, string, FilterClause[] | null, FilterClause[]]>([
    ['a new view takes the effective filters', undefined, 'all', [clause('repo', 'selvo')], [clause('repo', 'selvo')]],
    ['an unknown id makes a new view', 'v-gone', 'all', null, [clause('status', 'paused')]],
    ['the active modified view takes its working filters', 'v-1', 'v-1', [clause('repo', 'orrin')], [clause('repo', 'orrin')]],
    ['another view takes its stored clauses', 'v-1', 'all', [clause('repo', 'orrin')], [clause('label', 'bug')]],
  ])('starts: %s', (_name, viewId, active, working, expected) => {
    const effective = working ?? [clause('status', 'paused')];
    expect(editorStart(viewId, [saved], active, working, effective).clauses).toEqual(expected);
  });

  it('saves an existing view with its id, description and position; a new one after the saved views', () => {
    expect(viewToSave(saved, 'Новое', [clause('repo', 'selvo')], 3)).toEqual({
      id: 'v-1',
      name: 'Новое',
      description: 'keep',
      filters: '[{"prop":"repo","op":"in","values":["selvo"]}]',
      position: 4,
    });
    expect(viewToSave(null, 'Моё', [], 3, () => 'v-new')).toEqual({ id: 'v-new', name: 'Моё', description: '', filters: '[]', position: 4 });
  });
});
