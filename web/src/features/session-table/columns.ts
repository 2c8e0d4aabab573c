// The session table's fourteen columns and the display settings of a view.

export type ColumnId =
  | 'id'
  | 'status'
  | 'activity'
  | 'title'
  | 'kind'
  | 'priority'
  | 'initiative'
  | 'project'
  | 'labels'
  | 'repos'
  | 'model'
  | 'autonomy'
  | 'created'
  | 'updated';

export interface Column {
  id: ColumnId;
  label: string;
  /** Default width in pixels. */
  w: number;
  /** The smallest width a resize may set. */
  min: number;
}

export const columns: readonly Column[] = [
  { id: 'id', label: 'ID', w: 96, min: 64 },
  { id: 'status', label: 'Статус', w: 138, min: 96 },
  { id: 'activity', label: 'Активность', w: 220, min: 120 },
  { id: 'title', label: 'Заголовок', w: 420, min: 160 },
  { id: 'kind', label: 'Цель', w: 200, min: 110 },
  { id: 'priority', label: 'Приоритет', w: 96, min: 70 },
  { id: 'initiative', label: 'Инициатива', w: 168, min: 100 },
  { id: 'project', label: 'Проект', w: 168, min: 100 },
  { id: 'labels', label: 'Лейблы', w: 168, min: 90 },
  { id: 'repos', label: 'Репозитории', w: 184, min: 90 },
  { id: 'model', label: 'Модель', w: 84, min: 60 },
  { id: 'autonomy', label: 'Автономия', w: 92, min: 70 },
  { id: 'created', label: 'Создано', w: 92, min: 60 },
  { id: 'updated', label: 'Обновлено', w: 108, min: 70 },
];

const columnById = new Map<string, Column>(columns.map((column) => [column.id, column]));

export function columnOf(id: string): Column | undefined {
  return columnById.get(id);
}

/** The view inspector's width scrub stops here; the header's drag handle does not. */
export const INSPECTOR_MAX_COLUMN_WIDTH = 520;

export interface ColumnEntry {
  id: ColumnId;
  on: boolean;
  /** Pixels; 0 means the column's default width. */
  w: number;
}

export type DisplayMode = 'list' | 'board';

export interface DisplayConfig {
  mode: DisplayMode;
  /** A grouping id or "none"; an unknown text shows the rows ungrouped. */
  group: string;
  /** "manual", "priority" or "alpha"; an unknown text keeps the incoming order. */
  order: string;
  /** In screen order, hidden columns included. */
  cols: ColumnEntry[];
}

const SHOWN_BY_DEFAULT = new Set<ColumnId>([
  'status',
  'activity',
  'title',
  'kind',
  'repos',
  'autonomy',
  'model',
  'updated',
]);

export function defaultDisplay(): DisplayConfig {
  return {
    mode: 'list',
    group: 'none',
    order: 'manual',
    cols: columns.map((column) => ({ id: column.id, on: SHOWN_BY_DEFAULT.has(column.id), w: 0 })),
  };
}

/** The width a column entry is drawn with. */
export function effectiveWidth(entry: Pick<ColumnEntry, 'id' | 'w'>): number {
  return entry.w !== 0 ? entry.w : (columnOf(entry.id)?.w ?? 0);
}

/** A resized width, never under the column's minimum. */
export function resizedWidth(id: ColumnId, width: number): number {
  return Math.max(columnOf(id)?.min ?? 0, width);
}

/** A width set by the inspector's scrub: whole pixels between the minimum and 520. */
export function scrubbedWidth(id: ColumnId, width: number): number {
  return Math.round(Math.min(INSPECTOR_MAX_COLUMN_WIDTH, resizedWidth(id, width)));
}

export interface StoredColumnEntry {
  id: string;
  on: boolean;
  w: number;
}

/**
 * A stored column list completed against the table: known entries in their
 * stored order, then every missing column hidden, in table order.
 */
export function mergeStoredColumns(stored: readonly StoredColumnEntry[]): ColumnEntry[] {
  const merged: ColumnEntry[] = [];
  const seen = new Set<string>();
  for (const entry of stored) {
    const column = columnOf(entry.id);
    // A column listed twice keeps its first place.
    if (column === undefined || seen.has(column.id)) continue;
    seen.add(column.id);
    merged.push({ id: column.id, on: entry.on, w: entry.w });
  }
  for (const column of columns) {
    if (!seen.has(column.id)) merged.push({ id: column.id, on: false, w: 0 });
  }
  return merged;
}
