// How the stream reveals a session's items: which of them show at once, how
// long each new one stays the last before the next follows, and where the
// stream holds for the operator.

import type { FeedItem } from '../feed/feed-item';

/** What the active item waits for before the stream moves past it. */
export type Pacing =
  | { kind: 'typing' }
  | { kind: 'hold' }
  | { kind: 'delay'; ms: number };

/**
 * More items than this waiting behind the active one are revealed at once:
 * an agent that streams faster than the pacing must not leave the operator
 * ever further behind.
 */
export const BACKLOG_LIMIT = 12;

/** An item that is shown without pacing: loaded from history, or seen before. */
export type InstantTest = (item: FeedItem) => boolean;

export function instantTest(
  instantUpTo: number,
  seen: (itemId: string) => boolean,
): InstantTest {
  return (item) => item.seq <= instantUpTo || seen(item.id);
}

/**
 * The end of the leading run of instant items, searched from `from`: the
 * items before `from` are already known to be shown.
 */
export function instantEnd(items: readonly FeedItem[], from: number, instant: InstantTest): number {
  let end = Math.max(0, Math.min(from, items.length));
  while (end < items.length && instant(items[end] as FeedItem)) end += 1;
  return end;
}

export function isUndecidedGate(item: FeedItem): boolean {
  return item.kind === 'gate' && item.resolved === undefined;
}

/**
 * Where the revealed count jumps when too many items wait: up to
 * BACKLOG_LIMIT items stay to be paced, and no jump passes an undecided gate.
 */
export function catchUpEnd(items: readonly FeedItem[], revealed: number, limit = BACKLOG_LIMIT): number {
  let end = revealed;
  while (items.length - end > limit && !isUndecidedGate(items[end] as FeedItem)) end += 1;
  return end;
}

/** The pause after an item of this kind before the next one follows. */
export function revealDelay(item: FeedItem): number {
  switch (item.kind) {
    case 'tool':
      return 420;
    case 'think':
      return 360;
    case 'wave':
      return 380;
    case 'prose':
    case 'image':
      return item.who === 'user' ? 40 : 200;
    default:
      return 200;
  }
}

/** How the active item is paced; `typed` tells whether its prose types out. */
export function pacingOf(item: FeedItem, typed: boolean): Pacing {
  if (item.kind === 'prose' && item.who !== 'user') return typed ? { kind: 'typing' } : { kind: 'delay', ms: 0 };
  if (isUndecidedGate(item)) return { kind: 'hold' };
  return { kind: 'delay', ms: revealDelay(item) };
}
