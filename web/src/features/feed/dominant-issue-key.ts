import type { FeedItem } from './feed-item';

// The maker's team key anywhere in a text, also inside longer words.
const ISSUE_KEY_ANYWHERE = /DRAVO-[0-9]+/g;

/**
 * The issue the agent's own writing is about: the only key it names, or one
 * named at least twice and at least twice as often as any other. Null when it
 * is not clear.
 */
export function dominantIssueKey(items: readonly FeedItem[]): string | null {
  // A Map keeps first-met order, and the sort below is stable.
  const counts = new Map<string, number>();
  for (const item of items) {
    const isAgentText = item.kind === 'plan-doc' || (item.kind === 'prose' && item.who === 'agent');
    if (!isAgentText) continue;
    for (const [key] of item.text.matchAll(ISSUE_KEY_ANYWHERE)) {
      counts.set(key, (counts.get(key) ?? 0) + 1);
    }
  }
  const ranked = [...counts].sort((a, b) => b[1] - a[1]);
  const [top, second] = ranked;
  if (top === undefined) return null;
  if (second === undefined) return top[0];
  return top[1] >= 2 && top[1] >= 2 * second[1] ? top[0] : null;
}
