// A pop-up list that scrolls: the row the keys move to stays in view.

import { useEffect, useRef } from 'react';

/** The ref for the list element; its child at `selected` is scrolled into view on each move. */
export function useRowInView(selected: number) {
  const list = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const row = list.current?.children[selected];
    // jsdom has no scrollIntoView.
    if (row instanceof HTMLElement) row.scrollIntoView?.({ block: 'nearest' });
  }, [selected]);
  return list;
}
