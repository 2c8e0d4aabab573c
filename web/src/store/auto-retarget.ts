// Points a free session at the issue its agent turned out to work on: when the
// agent's own text names one issue clearly, the session takes that key, an
// issue title and the kind "Issue". At most once per session per page load.

import { buildFeed } from '../features/feed/build-feed';
import { dominantIssueKey } from '../features/feed/dominant-issue-key';
import { api } from '../lib/api';
import { isIssueKey } from '../lib/session-key';
import type { StreamEventRecord } from '../types/records';
import type { SliceContext } from './slice-context';

async function eventsOf({ get }: SliceContext, id: string): Promise<readonly StreamEventRecord[]> {
  const feed = get().feeds[id];
  if (feed !== undefined && feed.length > 0) return feed;
  try {
    const loaded = await api.sessionEvents(id);
    return Array.isArray(loaded) ? loaded : [];
  } catch {
    return [];
  }
}

export async function autoRetarget(context: SliceContext, id: string): Promise<void> {
  const { get, set, runtime } = context;
  const rowNow = () => get().rows.find((row) => row.id === id);
  const row = rowNow();
  if (row === undefined || runtime.retargeted.has(id) || isIssueKey(row.key)) return;

  const events = await eventsOf(context, id);
  if (events.length === 0) return;
  const key = dominantIssueKey(buildFeed(events));
  const current = rowNow();
  if (key === null || current === undefined || key === current.key) return;
  // Several runs for one session may be under way at once (start-up, a
  // reload, a turn's end); the first to get here is the only one to act.
  if (runtime.retargeted.has(id)) return;
  runtime.retargeted.add(id);

  let title = key;
  try {
    const issue = await api.linearLookupIssue(key);
    if (issue !== null && typeof issue.name === 'string' && issue.name !== '') title = `${key} · ${issue.name}`;
  } catch {
    // No issue title then; the key alone names the session.
  }
  await api.setSessionTarget(id, title, key, 'Issue').catch(() => {});

  const before = rowNow();
  if (before === undefined) return;
  set((state) => ({
    rows: state.rows.map((candidate) => (candidate.id === id ? { ...candidate, title, key, kind: 'Issue' } : candidate)),
  }));
  get().pushToast('Сессия переименована', `${before.title} → ${title}`);
}
