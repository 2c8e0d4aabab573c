// The view editor's rules: the new view's id and position, the clause list it
// starts with, and the ViewDef it saves.

import { parseFilters, serializeFilters, upsertClause, type FilterClause } from '../session-table/filters';
import type { ViewDef } from '../../types/records';

const BASE36 = '0123456789abcdefghijklmnopqrstuvwxyz';

/** "v-", the time in ms in base 36, "-", five random base-36 characters. */
export function newViewId(nowMs: number = Date.now(), random: () => number = Math.random): string {
  let suffix = '';
  for (let i = 0; i < 5; i += 1) suffix += BASE36.charAt(Math.floor(random() * 36) % 36);
  return `v-${nowMs.toString(36)}-${suffix}`;
}

export interface EditorStart {
  /** The saved view edited, or null for a new one. */
  view: ViewDef | null;
  name: string;
  clauses: FilterClause[];
}

/**
 * What the editor starts with: a new view takes the active view's effective
 * filters; the active view with working filters takes those; any other saved
 * view its own stored clauses.
 */
export function editorStart(
  viewId: string | undefined,
  views: readonly ViewDef[],
  activeViewId: string,
  workingFilters: readonly FilterClause[] | null,
  effectiveFilters: readonly FilterClause[],
): EditorStart {
  const view = viewId === undefined ? undefined : views.find((candidate) => candidate.id === viewId);
  if (view === undefined) return { view: null, name: '', clauses: [...effectiveFilters] };
  const clauses = view.id === activeViewId && workingFilters !== null ? [...workingFilters] : parseFilters(view.filters);
  return { view, name: view.name, clauses };
}

/** The clause list with one clause put in (same prop and op replaced), empty ones dropped. */
export const localUpsert = upsertClause;

export function withoutClause(clauses: readonly FilterClause[], index: number): FilterClause[] {
  return clauses.filter((_clause, i) => i !== index);
}

/** The ViewDef to save; the name must already be trimmed and not empty. */
export function viewToSave(
  edited: ViewDef | null,
  name: string,
  clauses: readonly FilterClause[],
  savedViewCount: number,
  makeId: () => string = () => newViewId(),
): ViewDef {
  const filters = serializeFilters(clauses);
  if (edited !== null) return { ...edited, name, filters };
  return { id: makeId(), name, description: '', filters, position: savedViewCount + 1 };
}
