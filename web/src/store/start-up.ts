// The main store's start-up, run when the app shell mounts after sign-in.

import { api } from '../lib/api';
import { appVersion } from '../lib/app-info';
import { onSnapshot, onStreamEvents } from '../lib/events';
import { prefs } from '../lib/prefs';
import { isIssueKey } from '../lib/session-key';
import type { TreeNode } from '../types/records';
import type { LinearValues } from './app-state';
import { autoRetarget } from './auto-retarget';
import type { SliceContext } from './slice-context';

const TICK_MS = 1000;

const orFallback = <T>(load: Promise<T>, fallback: T): Promise<T> => load.catch(() => fallback);

const byCodeUnits = (a: string, b: string) => (a < b ? -1 : a > b ? 1 : 0);
const sortedUnique = (names: Iterable<string>) => [...new Set(names)].sort(byCodeUnits);

/** Initiative names and project names of the Linear tree, as filter values. */
export function linearValuesOf(tree: readonly TreeNode[]): LinearValues {
  const initiatives: string[] = [];
  const projects: string[] = [];
  for (const node of Array.isArray(tree) ? tree : []) {
    if (node.kind === 'init') {
      initiatives.push(node.name);
      for (const child of Array.isArray(node.children) ? node.children : []) {
        if (child.kind === 'proj') projects.push(child.name);
      }
    } else if (node.kind === 'proj') {
      projects.push(node.name);
    }
  }
  return { initiative: sortedUnique(initiatives), project: sortedUnique(projects) };
}

export async function startUp(context: SliceContext): Promise<void> {
  const { set, get, runtime } = context;
  runtime.ticker ??= setInterval(() => set({ now: Date.now() }), TICK_MS);

  const [sessions, snapshot, version, views, storedViewId, storedWorkdir] = await Promise.all([
    api.listSessions().then(
      (rows) => ({ ok: true as const, rows }),
      () => ({ ok: false as const }),
    ),
    orFallback(api.snapshotNow(), null),
    orFallback(appVersion(), 'n/a'),
    orFallback(api.listViews(), []),
    orFallback(prefs.activeViewId(), null),
    orFallback(prefs.defaultWorkdir(), null),
  ]);
  // Without the sessions there is nothing to show; the store stays as it was.
  if (!sessions.ok) return;

  const known = storedViewId === 'all' || storedViewId === 'archived' || views.some((v) => v.id === storedViewId);
  const activeViewId = known && storedViewId !== null ? storedViewId : 'all';
  set({
    rows: sessions.rows,
    live: snapshot,
    version,
    views,
    activeViewId,
    defaultWorkdir: storedWorkdir ?? '',
    connected: snapshot !== null,
  });

  void get().loadDisplayFor(activeViewId);
  api.linearTree().then(
    (tree) => set({ linearValues: linearValuesOf(tree) }),
    () => {},
  );

  runtime.subscriptions.push(await onSnapshot((next) => get().applySnapshot(next)));
  runtime.subscriptions.push(await onStreamEvents((records) => get().appendFeedEvents(records)));

  for (const row of sessions.rows) {
    if (row.tab !== 'archived' && !isIssueKey(row.key)) void autoRetarget(context, row.id);
  }
}
