// The stored form of a view's display settings and its reader. The reader takes
// whatever text the store holds and never fails: what it cannot read falls
// back to a default member by member.

import { isRecord } from '../../lib/read-json';
import { type DisplayConfig, mergeStoredColumns, type StoredColumnEntry } from './columns';

function parseJson(text: string): unknown {
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}

function storedColumns(cols: unknown): StoredColumnEntry[] {
  if (!Array.isArray(cols)) return [];
  const entries: StoredColumnEntry[] = [];
  for (const entry of cols) {
    if (!isRecord(entry) || typeof entry.id !== 'string') continue;
    entries.push({
      id: entry.id,
      on: entry.on !== false,
      w: typeof entry.w === 'number' && Number.isFinite(entry.w) ? entry.w : 0,
    });
  }
  return entries;
}

/** The display of a stored text, or null when there is none to read. */
export function parseDisplayConfig(text: string | null | undefined): DisplayConfig | null {
  if (typeof text !== 'string' || text === '') return null;
  const value = parseJson(text);
  if (typeof value !== 'object' || value === null) return null;
  // A list reads like an object without any of the members.
  const stored: Record<string, unknown> = isRecord(value) ? value : {};
  return {
    mode: stored.mode === 'board' ? 'board' : 'list',
    group: typeof stored.group === 'string' ? stored.group : 'none',
    order: typeof stored.order === 'string' ? stored.order : 'manual',
    cols: mergeStoredColumns(storedColumns(stored.cols)),
  };
}

/** Compact JSON with the members in the stored order: mode, group, order, cols {id, on, w}. */
export function serializeDisplayConfig(display: DisplayConfig): string {
  return JSON.stringify({
    mode: display.mode,
    group: display.group,
    order: display.order,
    cols: display.cols.map((entry) => ({ id: entry.id, on: entry.on, w: entry.w })),
  });
}
