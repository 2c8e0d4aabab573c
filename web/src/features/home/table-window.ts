// Which rows of a long table are drawn: the table's rows have fixed heights
// (the stylesheet's), so the rows in and around the visible part follow from
// the scroll position alone. Short tables are drawn whole.

export const HEAD_HEIGHT = 36;
export const GROUP_HEAD_HEIGHT = 34;
export const ROW_HEIGHT = 46;
/** Tables up to this many rows are drawn whole. */
export const DRAW_ALL_UP_TO = 150;

export interface GroupSize {
  /** Whether the group has a header line. */
  headed: boolean;
  count: number;
}

/** Rows [start, end) of one group are drawn. */
export interface RowSpan {
  start: number;
  end: number;
}

export interface Viewport {
  scrollTop: number;
  height: number;
}

function groupHeight(group: GroupSize): number {
  return (group.headed ? GROUP_HEAD_HEIGHT : 0) + group.count * ROW_HEIGHT;
}

/**
 * The rows to draw per group: those within one viewport height above and
 * below the visible part.
 */
export function drawnSpans(groups: readonly GroupSize[], viewport: Viewport): RowSpan[] {
  const total = groups.reduce((sum, group) => sum + group.count, 0);
  if (total <= DRAW_ALL_UP_TO) return groups.map((group) => ({ start: 0, end: group.count }));
  const margin = Math.max(viewport.height, ROW_HEIGHT * 10);
  const from = viewport.scrollTop - margin;
  const to = viewport.scrollTop + viewport.height + margin;
  const spans: RowSpan[] = [];
  let top = HEAD_HEIGHT;
  for (const group of groups) {
    const rowsTop = top + (group.headed ? GROUP_HEAD_HEIGHT : 0);
    const start = Math.min(group.count, Math.max(0, Math.floor((from - rowsTop) / ROW_HEIGHT)));
    const end = Math.max(start, Math.min(group.count, Math.ceil((to - rowsTop) / ROW_HEIGHT)));
    spans.push({ start, end });
    top += groupHeight(group);
  }
  return spans;
}

/** Where a row sits in the table's content, by its index in display order. */
export function rowTop(groups: readonly GroupSize[], index: number): number {
  let top = HEAD_HEIGHT;
  let before = index;
  for (const group of groups) {
    const rowsTop = top + (group.headed ? GROUP_HEAD_HEIGHT : 0);
    if (before < group.count) return rowsTop + before * ROW_HEIGHT;
    before -= group.count;
    top += groupHeight(group);
  }
  return top;
}

/**
 * The scroll position that brings a row fully into view below the sticky
 * heads, or null when it is in view already.
 */
export function scrollToShow(rowTopPx: number, headed: boolean, viewport: Viewport): number | null {
  const covered = HEAD_HEIGHT + (headed ? GROUP_HEAD_HEIGHT : 0);
  if (rowTopPx - covered < viewport.scrollTop) return Math.max(0, rowTopPx - covered);
  const bottom = rowTopPx + ROW_HEIGHT;
  if (bottom > viewport.scrollTop + viewport.height) return bottom - viewport.height;
  return null;
}
