import { useMemo } from 'react';

import type { StreamEventRecord } from '../../types/records';
import { IncrementalFeed, type FeedDigest } from '../feed/feed-digest';

/** The session's first repository lanes every event of a key without one. */
function laneOf(firstRepo: string | undefined) {
  return (sessionKey: string) => {
    const colon = sessionKey.lastIndexOf(':');
    return colon === -1 ? firstRepo : sessionKey.slice(colon + 1);
  };
}

// The digests of the sessions opened last, newest last: a session opened
// again reads on from where its digest stopped instead of from its start.
const KEPT_SESSIONS = 4;
const kept = new Map<string, IncrementalFeed>();

function incrementalFor(sessionId: string, repos: readonly string[]): IncrementalFeed {
  // By the repositories' content, not the identity of their list.
  const key = `${sessionId}\n${repos.join('\n')}`;
  const incremental = kept.get(key) ?? new IncrementalFeed(laneOf(repos[0]));
  kept.delete(key);
  kept.set(key, incremental);
  for (const old of kept.keys()) {
    if (kept.size <= KEPT_SESSIONS) break;
    kept.delete(old);
  }
  return incremental;
}

/**
 * The screen's items, figures and task list, read on from the last feed as
 * live records come in; read afresh when the repositories change by content.
 */
export function useFeedDigest(
  sessionId: string,
  feed: readonly StreamEventRecord[],
  repos: readonly string[],
): FeedDigest {
  const reposKey = repos.join('\n');
  const incremental = useMemo(() => incrementalFor(sessionId, repos), [sessionId, reposKey]);
  return useMemo(() => incremental.digest(feed), [incremental, feed]);
}
