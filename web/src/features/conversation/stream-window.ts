// Which of the shown items the stream puts in the page. A history of
// thousands of items would take long to render, and the operator looks at its
// end: the newest items are rendered, older or newer ones come in a page at a
// time as the operator scrolls, and a selection far away brings its own
// neighbourhood.

export const WINDOW_BASE = 30;
export const WINDOW_PAGE = 80;

/** Rendered items: indexes from start up to, not including, end. */
export interface RowWindow {
  start: number;
  end: number;
}

/** The newest items of `shown`. */
export function tailWindow(shown: number): RowWindow {
  return { start: Math.max(0, shown - WINDOW_BASE), end: shown };
}

/** The neighbourhood of a selected item. */
export function windowAround(index: number, shown: number): RowWindow {
  return { start: Math.max(0, index - WINDOW_BASE), end: Math.min(shown, index + WINDOW_BASE) };
}

export function withOlderPage(range: RowWindow): RowWindow {
  return { start: Math.max(0, range.start - WINDOW_PAGE), end: range.end };
}

export function withNewerPage(range: RowWindow, shown: number): RowWindow {
  return { start: range.start, end: Math.min(shown, range.end + WINDOW_PAGE) };
}

export function holds(range: RowWindow, index: number): boolean {
  return index >= range.start && index < range.end;
}

/** React keys of the rendered rows: a gate shares its id with its tool's item. */
export function rowKeys(items: readonly { kind: string; id: string }[]): string[] {
  const counts = new Map<string, number>();
  return items.map((item) => {
    const base = `${item.kind}:${item.id}`;
    const count = counts.get(base) ?? 0;
    counts.set(base, count + 1);
    return count === 0 ? base : `${base}#${count}`;
  });
}
