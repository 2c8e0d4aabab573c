// Items the operator has already watched being revealed, for the whole life of
// the page and every session: a session opened again shows them at once. A
// gate shares its id with the item of its tool use, so it counts as seen as
// soon as that item is.

const seen = new Set<string>();

export function seenKey(sessionId: string, itemId: string): string {
  return `${sessionId}:${itemId}`;
}

export function isSeen(sessionId: string, itemId: string): boolean {
  return seen.has(seenKey(sessionId, itemId));
}

export function markSeen(sessionId: string, itemId: string): void {
  seen.add(seenKey(sessionId, itemId));
}

/** Tests start from a page that has seen nothing. */
export function forgetSeenForTests(): void {
  seen.clear();
}
