// The filter picker's list and what choosing an item does, as pure functions.

import { fuzzyRank, fuzzyScore } from '../session-table/fuzzy';
import { filterProps, type FilterClause, type FilterProp } from '../session-table/filters';

/** How many value items the first list shows at most. */
export const MAX_VALUE_ITEMS = 12;

export type PickerItem =
  | { kind: 'prop'; prop: FilterProp; label: string }
  | { kind: 'value'; prop: FilterProp; label: string; value: string };

export const propLabel = (prop: string) => filterProps.find((info) => info.prop === prop)?.label ?? prop;

/**
 * The list of the picker. Without a chosen prop: the properties that match
 * the query, then (for a query that is not blank) the first matching values
 * in property order. With a prop: its values ranked against the query.
 */
export function pickerItems(
  prop: FilterProp | null,
  query: string,
  candidatesOf: (prop: FilterProp) => readonly string[],
): PickerItem[] {
  if (prop !== null) {
    const label = propLabel(prop);
    return fuzzyRank(query, candidatesOf(prop), (value) => value).map((value) => ({ kind: 'value', prop, label, value }));
  }
  const items: PickerItem[] = fuzzyRank(query, filterProps, (info) => info.label).map((info) => ({
    kind: 'prop',
    prop: info.prop,
    label: info.label,
  }));
  if (query.trim() === '') return items;
  let values = 0;
  for (const info of filterProps) {
    for (const value of candidatesOf(info.prop)) {
      if (values === MAX_VALUE_ITEMS) return items;
      if (fuzzyScore(query, value) === null) continue;
      items.push({ kind: 'value', prop: info.prop, label: info.label, value });
      values += 1;
    }
  }
  return items;
}

/** The clause of a prop the picker edits: the first with that prop, whatever its op. */
export function currentClause(filters: readonly FilterClause[], prop: FilterProp): { op: string; values: string[] } {
  const clause = filters.find((candidate) => candidate.prop === prop);
  return clause === undefined ? { op: 'in', values: [] } : { op: clause.op, values: clause.values };
}

/** The values with `value` taken out when present, else appended. */
export function toggledValues(values: readonly string[], value: string): string[] {
  return values.includes(value) ? values.filter((other) => other !== value) : [...values, value];
}

/** The "in" clause of a prop with a value added (once). */
export function addedToIn(filters: readonly FilterClause[], prop: FilterProp, value: string): FilterClause {
  const clause = filters.find((candidate) => candidate.prop === prop && candidate.op === 'in');
  const values = clause?.values ?? [];
  return { prop, op: 'in', values: values.includes(value) ? [...values] : [...values, value] };
}
