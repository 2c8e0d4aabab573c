// The stream's reveal state: how many leading items are shown, which one is
// active, and the timer that moves past it.

import { useCallback, useEffect, useRef, useState } from 'react';

import type { FeedItem } from '../feed/feed-item';
import { catchUpEnd, instantEnd, instantTest, pacingOf } from './reveal-model';
import { isSeen, markSeen } from './seen-set';

export interface Reveal {
  revealed: number;
  active: FeedItem | undefined;
  /** The active item is new to the operator: its prose types out. */
  typing: boolean;
  /** Moves past the active item (the typed prose calls it when done). */
  advance: () => void;
}

export function useReveal(sessionId: string, items: readonly FeedItem[], instantUpTo: number): Reveal {
  const [state, setState] = useState({ sessionId, revealed: 0 });

  // A new session starts from its instant count; the same one never goes back.
  const from = state.sessionId === sessionId ? Math.min(state.revealed, items.length) : 0;
  const shown = instantEnd(items, from, instantTest(instantUpTo, (id) => isSeen(sessionId, id)));
  const revealed = catchUpEnd(items, shown);
  for (let index = shown; index < revealed; index += 1) markSeen(sessionId, (items[index] as FeedItem).id);
  if (state.sessionId !== sessionId || state.revealed !== revealed) {
    setState({ sessionId, revealed });
  }

  const active = items[revealed];
  const typing =
    active !== undefined && active.kind === 'prose' && active.who !== 'user' &&
    active.seq > instantUpTo && !isSeen(sessionId, active.id);

  const latest = useRef({ sessionId, items, revealed });
  latest.current = { sessionId, items, revealed };
  const advance = useCallback(() => {
    const { sessionId: id, items: list, revealed: index } = latest.current;
    const item = list[index];
    if (item === undefined) return;
    markSeen(id, item.id);
    setState((was) =>
      was.sessionId === id && was.revealed === index ? { sessionId: id, revealed: Math.min(index + 1, list.length) } : was,
    );
  }, []);

  const pacing = active === undefined ? null : pacingOf(active, typing);
  const delay = pacing?.kind === 'delay' ? pacing.ms : null;
  useEffect(() => {
    if (delay === null) return undefined;
    const timer = setTimeout(advance, delay);
    return () => clearTimeout(timer);
    // Started afresh whenever the count, the number of items or the active
    // item's pacing changes: a flood of items keeps pushing it back.
  }, [advance, delay, revealed, items.length, active?.kind, sessionId]);

  return { revealed, active, typing, advance };
}
