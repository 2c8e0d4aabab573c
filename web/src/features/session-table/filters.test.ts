import { describe, expect, it } from 'vitest';

import { liveSession, sessionRow, snapshotOf } from '../../testing/session-rows';
import { type FilterClause, filterCandidates, matchesFilters, parseFilters, serializeFilters } from './filters';

const row = sessionRow({
  id: 's-1',
  labels: ['bug', 'ui'],
  repos: ['pellion', 'selvo'],
  initiative: 'Вход',
  project_name: '',
  kind: 'Issue',
  session_type: '',
  autonomy: 'all',
  linear_state: 'In Review',
});
const bare = sessionRow({ id: 's-2' });
const clause = (prop: string, op: string, ...values: string[]): FilterClause => ({ prop, op, values });

describe('matchesFilters', () => {
  it.each<[string, FilterClause[], typeof row, boolean]>([
    ['no clauses', [], row, true],
    ['a clause with an empty value list passes everything', [clause('label', 'in')], bare, true],
    ['in: one value of the row is enough', [clause('label', 'in', 'x', 'ui')], row, true],
    ['in: a row lacking all values fails', [clause('label', 'in', 'x', 'y')], row, false],
    ['in on labels fails a row without labels', [clause('label', 'in', 'bug')], bare, false],
    ['not_in on labels passes a row without labels', [clause('label', 'not_in', 'bug')], bare, true],
    ['not_in fails a row that has one of them', [clause('repo', 'not_in', 'selvo')], row, false],
    ['status by the live word', [clause('status', 'in', 'executing')], row, true],
    ['status by the Linear state too', [clause('status', 'in', 'In Review')], row, true],
    ['status not by the stored word', [clause('status', 'in', 'paused')], row, false],
    ['an empty type is "task"', [clause('type', 'in', 'task')], row, true],
    ['an empty project has no value', [clause('project', 'in', '')], row, false],
    ['values compare case-sensitively', [clause('autonomy', 'in', 'ALL')], row, false],
    ['every clause must pass', [clause('kind', 'in', 'Issue'), clause('initiative', 'not_in', 'Вход')], row, false],
    ['a prop this build does not know passes every row', [clause('repository', 'in', 'pellion')], row, true],
    ['an op other than not_in reads as in', [clause('label', 'is', 'bug')], row, true],
  ])('%s', (_name, clauses, subject, expected) => {
    expect(matchesFilters(subject, clauses, 'executing')).toBe(expected);
  });
});

describe('parseFilters', () => {
  it.each<[string, string | null, FilterClause[]]>([
    ['a stored list', '[{"prop":"status","op":"in","values":["executing"]}]', [clause('status', 'in', 'executing')]],
    ['an empty list', '[]', []],
    ['null', null, []],
    ['an empty text', '', []],
    ['not JSON', '[{"prop":', []],
    ['an object', '{"prop":"status"}', []],
    ['a number', '42', []],
    ['a JSON text', '"[]"', []],
    [
      'elements that are not objects are passed over',
      '[1, null, "x", [], {"prop":"repo","op":"not_in","values":["selvo"]}]',
      [clause('repo', 'not_in', 'selvo')],
    ],
    [
      'members of the wrong type read as empty',
      '[{"prop":7,"op":null,"values":"bug"},{"prop":"label","values":["a",1,null,"b"]}]',
      [clause('', 'in'), clause('label', 'in', 'a', 'b')],
    ],
  ])('%s', (_name, text, expected) => {
    expect(parseFilters(text)).toStrictEqual(expected);
  });

  it('reads back what serializeFilters writes, in the stored member order', () => {
    const clauses = [clause('status', 'in', 'executing', 'In Review'), clause('label', 'not_in', 'wip')];
    const text = serializeFilters(clauses);
    expect(text).toBe(
      '[{"prop":"status","op":"in","values":["executing","In Review"]},{"prop":"label","op":"not_in","values":["wip"]}]',
    );
    expect(parseFilters(text)).toStrictEqual(clauses);
  });
});

describe('filterCandidates', () => {
  const rows = [
    sessionRow({ id: 's-1', labels: ['ui', 'Bug'], initiative: 'Вход', linear_state: 'Todo' }),
    sessionRow({ id: 's-2', labels: ['ёж', 'bug'], initiative: 'Alpha', tab: 'drafts', session_type: 'hunt' }),
    sessionRow({ id: 's-3', labels: ['archived-only'], initiative: 'Старое', tab: 'archived' }),
  ];
  const names = { initiative: ['Биллинг', 'Alpha'], project: ['Kelm'] };
  const snapshot = snapshotOf([liveSession('s-1', { status_word: 'waiting_approval' })]);
  it.each<[Parameters<typeof filterCandidates>[0], string[]]>([
    ['label', ['Bug', 'bug', 'ui', 'ёж']],
    ['initiative', ['Alpha', 'Биллинг', 'Вход']],
    ['project', ['Kelm']],
    ['status', ['Todo', 'paused', 'waiting_approval']],
    ['type', ['hunt', 'task']],
    ['kind', ['Adhoc']],
  ])('%s: sorted by code units, archived sessions left out', (prop, expected) => {
    expect(filterCandidates(prop, rows, snapshot, names)).toEqual(expected);
  });
});
