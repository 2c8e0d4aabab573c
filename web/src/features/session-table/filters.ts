// The filter properties of a view, the stored form of its clauses with their
// reader, and how a row matches them.

import { isRecord } from '../../lib/read-json';
import type { SessionRecord, Snapshot } from '../../types/records';
import { liveStatusWord } from './live-status-word';

export type FilterProp =
  | 'status'
  | 'label'
  | 'initiative'
  | 'project'
  | 'kind'
  | 'type'
  | 'repo'
  | 'autonomy';

export type FilterOp = 'in' | 'not_in';

/**
 * One clause. The UI writes only the eight props and the two ops, but a
 * stored list may hold other words; they are kept as read so the list renders.
 */
export interface FilterClause {
  prop: FilterProp | (string & {});
  op: FilterOp | (string & {});
  values: string[];
}

export interface FilterPropInfo {
  prop: FilterProp;
  label: string;
}

export const filterProps: readonly FilterPropInfo[] = [
  { prop: 'status', label: 'Status' },
  { prop: 'label', label: 'Label' },
  { prop: 'initiative', label: 'Initiative' },
  { prop: 'project', label: 'Project' },
  { prop: 'kind', label: 'Kind' },
  { prop: 'type', label: 'Type' },
  { prop: 'repo', label: 'Repo' },
  { prop: 'autonomy', label: 'Autonomy' },
];

const FILTER_PROPS = new Set<string>(filterProps.map((info) => info.prop));

export function isFilterProp(prop: string): prop is FilterProp {
  return FILTER_PROPS.has(prop);
}

const nonEmpty = (value: string) => (value === '' ? [] : [value]);

/** The values a row has for a property, its live status word standing for the status. */
export function rowFilterValues(row: SessionRecord, prop: FilterProp, liveWord: string): string[] {
  switch (prop) {
    case 'status':
      return [liveWord, ...nonEmpty(row.linear_state)];
    case 'label':
      return row.labels ?? [];
    case 'initiative':
      return nonEmpty(row.initiative);
    case 'project':
      return nonEmpty(row.project_name);
    case 'kind':
      return [row.kind];
    case 'type':
      return [row.session_type || 'task'];
    case 'repo':
      return row.repos ?? [];
    case 'autonomy':
      return [row.autonomy];
  }
}

/**
 * Whether a row passes every clause. A clause without values passes all rows,
 * and so does one whose prop this build does not know: it cannot be judged,
 * and hiding every row for it would hide the cause too.
 */
export function matchesFilters(
  row: SessionRecord,
  clauses: readonly FilterClause[],
  liveWord: string,
): boolean {
  for (const clause of clauses) {
    if (clause.values.length === 0 || !isFilterProp(clause.prop)) continue;
    const values = rowFilterValues(row, clause.prop, liveWord);
    const hit = clause.values.some((value) => values.includes(value));
    if (clause.op === 'not_in' ? hit : !hit) return false;
  }
  return true;
}

function clauseOf(element: unknown): FilterClause | null {
  if (!isRecord(element)) return null;
  return {
    prop: typeof element.prop === 'string' ? element.prop : '',
    op: typeof element.op === 'string' ? element.op : 'in',
    values: Array.isArray(element.values)
      ? element.values.filter((value): value is string => typeof value === 'string')
      : [],
  };
}

/**
 * The clauses of a view's filters text. Text that is not a JSON list gives
 * none; list elements that are not objects are passed over.
 */
export function parseFilters(text: string | null | undefined): FilterClause[] {
  if (typeof text !== 'string') return [];
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return [];
  }
  if (!Array.isArray(value)) return [];
  return value.map(clauseOf).filter((clause): clause is FilterClause => clause !== null);
}

/** Compact JSON of the clauses, members in the stored order: prop, op, values. */
export function serializeFilters(clauses: readonly FilterClause[]): string {
  return JSON.stringify(
    clauses.map((clause) => ({ prop: clause.prop, op: clause.op, values: clause.values })),
  );
}

export interface LinearNames {
  initiative: readonly string[];
  project: readonly string[];
}

const byCodeUnits = (a: string, b: string) => (a < b ? -1 : a > b ? 1 : 0);

/**
 * The values the filter picker offers for a property: those of the sessions
 * outside the archive, and for initiative and project every Linear name too;
 * sorted by code units, not by locale.
 */
export function filterCandidates(
  prop: FilterProp,
  rows: readonly SessionRecord[],
  snapshot: Snapshot | null,
  linearNames: LinearNames,
): string[] {
  const found = new Set<string>();
  if (prop === 'initiative') linearNames.initiative.forEach((name) => found.add(name));
  if (prop === 'project') linearNames.project.forEach((name) => found.add(name));
  for (const row of rows) {
    if (row.tab === 'archived') continue;
    for (const value of rowFilterValues(row, prop, liveStatusWord(row, snapshot))) found.add(value);
  }
  return [...found].sort(byCodeUnits);
}

/**
 * A clause list with one clause put in: it replaces the clause of the same
 * prop and op, else it is appended; clauses left without values are dropped.
 */
export function upsertClause(list: readonly FilterClause[], clause: FilterClause): FilterClause[] {
  const at = list.findIndex((other) => other.prop === clause.prop && other.op === clause.op);
  const next = at === -1 ? [...list, clause] : list.map((other, i) => (i === at ? clause : other));
  return next.filter((other) => other.values.length > 0);
}

/** "in" becomes "not_in"; any other op becomes "in". */
export function flippedOp(op: string): FilterOp {
  return op === 'in' ? 'not_in' : 'in';
}
