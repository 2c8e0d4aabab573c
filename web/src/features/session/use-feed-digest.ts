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

/**
 * The screen's items, figures and task list, read on from the last feed as
 * live records come in; read afresh when the repositories change by content.
 */
export function useFeedDigest(
  feed: readonly StreamEventRecord[],
  repos: readonly string[],
): FeedDigest {
  const firstRepo = repos[0];
  const reposKey = repos.join('\n');
  // Keyed by the repositories' content, not by the identity of their list.
  const incremental = useMemo(() => new IncrementalFeed(laneOf(firstRepo)), [reposKey]);
  return useMemo(() => incremental.digest(feed), [incremental, feed]);
}
