// The stream's rendered window and its scrolling: it follows the bottom as
// items are revealed, pages older or newer items in as the operator scrolls,
// and keeps the view in place while rows come in above.

import { useLayoutEffect, useRef, useState, type RefObject, type UIEvent } from 'react';

import type { FeedItem } from '../feed/feed-item';
import {
  holds,
  tailWindow,
  windowAround,
  withNewerPage,
  withOlderPage,
  type RowWindow,
} from './stream-window';

/** Nearer than this to an end of the content, the next page comes in. */
const PAGE_IN_MARGIN_PX = 600;

interface WindowState {
  sessionId: string;
  count: number;
  shown: number;
  selectedId: string | null;
  /** A window the operator moved; null follows the newest items. */
  moved: RowWindow | null;
}

export interface RowWindowView {
  range: RowWindow;
  scroller: RefObject<HTMLDivElement | null>;
  inner: RefObject<HTMLDivElement | null>;
  onScroll: (event: UIEvent<HTMLDivElement>) => void;
}

export function useRowWindow(
  sessionId: string,
  items: readonly FeedItem[],
  shown: number,
  selectedId: string | null,
): RowWindowView {
  const [state, setState] = useState<WindowState>({ sessionId, count: items.length, shown, selectedId: null, moved: null });

  // New items, another reveal or another session: back to the newest items,
  // as the stream scrolls to its bottom then.
  const followsTail = state.sessionId !== sessionId || state.count !== items.length || state.shown !== shown;
  let moved = followsTail ? null : state.moved;
  if (selectedId !== state.selectedId && selectedId !== null) {
    const index = items.findIndex((item) => item.id === selectedId);
    if (index >= 0 && index < shown && !holds(moved ?? tailWindow(shown), index)) moved = windowAround(index, shown);
  }
  if (followsTail || moved !== state.moved || selectedId !== state.selectedId) {
    setState({ sessionId, count: items.length, shown, selectedId, moved });
  }
  const range = moved ?? tailWindow(shown);

  const scroller = useRef<HTMLDivElement>(null);
  const inner = useRef<HTMLDivElement>(null);
  const anchor = useRef<{ start: number; top: number } | null>(null);
  const followed = useRef({ sessionId: '', shown: -1, count: -1 });

  const move = (next: RowWindow) => setState((was) => ({ ...was, moved: next }));
  const pageOlder = () => {
    const first = inner.current?.firstElementChild;
    if (range.start === 0 || first == null || anchor.current !== null) return;
    anchor.current = { start: range.start, top: first.getBoundingClientRect().top };
    move(withOlderPage(range));
  };
  const pageNewer = () => {
    if (range.end < shown) move(withNewerPage(range, shown));
  };

  useLayoutEffect(() => {
    const box = scroller.current;
    if (box === null) return;
    const last = followed.current;
    if (last.sessionId !== sessionId || last.shown !== shown || last.count !== items.length) {
      followed.current = { sessionId, shown, count: items.length };
      anchor.current = null;
      box.scrollTop = box.scrollHeight;
    } else if (anchor.current !== null) {
      // The rows that came in above stay out of sight: the view keeps its place.
      const kept = inner.current?.children[anchor.current.start - range.start];
      if (kept !== undefined) box.scrollTop += kept.getBoundingClientRect().top - anchor.current.top;
      anchor.current = null;
    }
    // Rows too few to scroll give no scroll event: fill the view first.
    if (box.clientHeight > 0 && box.scrollHeight <= box.clientHeight) {
      if (range.start > 0) pageOlder();
      else pageNewer();
    }
  });

  const onScroll = (event: UIEvent<HTMLDivElement>) => {
    const box = event.currentTarget;
    if (box.scrollTop < PAGE_IN_MARGIN_PX) pageOlder();
    if (box.scrollHeight - box.scrollTop - box.clientHeight < PAGE_IN_MARGIN_PX) pageNewer();
  };

  return { range, scroller, inner, onScroll };
}
