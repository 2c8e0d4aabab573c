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
  /** The newest shown item: a new one means the stream follows its end. */
  newestId: string | null;
  selectedId: string | null;
  /** A window the operator moved; null follows the newest items. */
  moved: RowWindow | null;
  /** The first item of the moved window, to find it again when older items come in above. */
  movedFirstId: string | null;
}

const idAt = (items: readonly FeedItem[], index: number): string | null => items[index]?.id ?? null;

/**
 * The moved window over the same items after the list changed under it (the
 * rest of a long history arriving above); null when its first item is gone.
 */
function relocated(items: readonly FeedItem[], shown: number, moved: RowWindow, firstId: string | null): RowWindow | null {
  if (firstId === null) return null;
  const start = items.findIndex((item) => item.id === firstId);
  if (start < 0 || start >= shown) return null;
  return { start, end: Math.min(shown, start + (moved.end - moved.start)) };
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
  const newestId = idAt(items, shown - 1);
  const [state, setState] = useState<WindowState>({
    sessionId,
    count: items.length,
    shown,
    newestId,
    selectedId: null,
    moved: null,
    movedFirstId: null,
  });

  // A new newest item or another session: back to the newest items, as the
  // stream scrolls to its bottom then. Older items coming in above (the rest
  // of a long history) leave a window the operator moved on the same items.
  const followsTail = state.sessionId !== sessionId || state.newestId !== newestId;
  const listChanged = state.count !== items.length || state.shown !== shown;
  let moved = followsTail ? null : state.moved;
  if (!followsTail && listChanged && moved !== null) moved = relocated(items, shown, moved, state.movedFirstId);
  if (selectedId !== state.selectedId && selectedId !== null) {
    const index = items.findIndex((item) => item.id === selectedId);
    if (index >= 0 && index < shown && !holds(moved ?? tailWindow(shown), index)) moved = windowAround(index, shown);
  }
  if (followsTail || listChanged || moved !== state.moved || selectedId !== state.selectedId) {
    const movedFirstId = moved === null ? null : moved === state.moved && !listChanged ? state.movedFirstId : idAt(items, moved.start);
    setState({ sessionId, count: items.length, shown, newestId, selectedId, moved, movedFirstId });
  }
  const range = moved ?? tailWindow(shown);

  const scroller = useRef<HTMLDivElement>(null);
  const inner = useRef<HTMLDivElement>(null);
  const anchor = useRef<{ start: number; top: number } | null>(null);
  const followed = useRef<{ sessionId: string; newestId: string | null | undefined }>({ sessionId: '', newestId: undefined });

  const move = (next: RowWindow) => setState((was) => ({ ...was, moved: next, movedFirstId: idAt(items, next.start) }));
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
    if (last.sessionId !== sessionId || last.newestId !== newestId) {
      followed.current = { sessionId, newestId };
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
