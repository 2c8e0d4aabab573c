// Moving the session screen's selection over the feed's items; -1 is none.

import type { FeedItem } from '../feed/feed-item';

export const NO_SELECTION = -1;

export function selectNext(selected: number, count: number): number {
  if (count === 0) return NO_SELECTION;
  return Math.min(count - 1, selected + 1);
}

export function selectPrevious(selected: number, count: number): number {
  if (count === 0) return NO_SELECTION;
  return selected === NO_SELECTION ? count - 1 : Math.max(0, selected - 1);
}

export function selectLast(count: number): number {
  return count - 1;
}

/** The newest gate, decided or not; the last item when there is none. */
export function selectLastGate(items: readonly FeedItem[]): number {
  for (let i = items.length - 1; i >= 0; i -= 1) if (items[i]?.kind === 'gate') return i;
  return items.length - 1;
}
