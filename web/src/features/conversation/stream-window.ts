// Which of the shown items the stream puts in the page. A history of
// thousands of items would take long to render, and the operator looks at its
// end: the newest items are rendered, and older ones come in a page at a time
// as the operator scrolls up or selects one far up.

export const WINDOW_BASE = 30;
export const WINDOW_PAGE = 80;

/** The index of the first rendered item of `shown` items. */
export function windowStart(shown: number, extra: number): number {
  return Math.max(0, shown - WINDOW_BASE - extra);
}

/** The extra count that renders the item at `index` (and the rest of its page). */
export function extraToReach(shown: number, index: number): number {
  const needed = shown - WINDOW_BASE - index;
  return needed <= 0 ? 0 : Math.ceil(needed / WINDOW_PAGE) * WINDOW_PAGE;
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
