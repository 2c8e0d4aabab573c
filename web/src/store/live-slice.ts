// The live side: snapshots, the per-session event feeds and the activity
// labels and run times derived from them.

import { afterPaint } from '../lib/after-paint';
import { api } from '../lib/api';
import { onStreamEvent } from '../lib/events';
import { isRecord } from '../lib/read-json';
import { sessionIdOf } from '../lib/session-key';
import type { StreamEventRecord } from '../types/records';
import { activityLabel } from './activity-label';
import type { AppActions, AppFields } from './app-state';
import { autoRetarget } from './auto-retarget';
import { keptWhenSame, mergeBySeq, trimmedLooseFeed, withRecord, withRecordInPlace } from './feed-records';
import { withoutKey } from './record-maps';
import type { SliceContext } from './slice-context';

type LiveFields = Pick<
  AppFields,
  'live' | 'now' | 'runStartedAt' | 'liveActivity' | 'feeds' | 'hydratedSeq' | 'methodKey' | 'connected'
>;
type LiveActions = Pick<AppActions, 'loadFeed' | 'appendFeedEvents' | 'dropFeed' | 'setMethodKey' | 'applySnapshot'>;

export function initialLiveFields(): LiveFields {
  return {
    live: null,
    now: Date.now(),
    runStartedAt: {},
    liveActivity: {},
    feeds: {},
    hydratedSeq: {},
    methodKey: null,
    connected: true,
  };
}

const RUNNING_WORDS = new Set(['executing', 'planning', 'waiting_approval']);

function isStoredRecord(record: unknown): record is StreamEventRecord {
  return isRecord(record) && typeof record.seq === 'number' && typeof record.session_key === 'string';
}

/** The newest records asked first, so that a long history shows at once. */
export const FIRST_PAGE = 500;

/** The stored records of a session, or null when they could not be read. */
async function readHistory(id: string, limit?: number): Promise<StreamEventRecord[] | null> {
  try {
    const answer = await api.sessionEvents(id, limit);
    return Array.isArray(answer) ? answer.filter(isStoredRecord) : [];
  } catch {
    return null;
  }
}

const lastSeqOf = (records: readonly StreamEventRecord[]) =>
  records.reduce((max, record) => Math.max(max, record.seq), 0);

export function createLiveSlice(context: SliceContext): LiveActions {
  const { set, get } = context;
  return {
    loadFeed: async (id) => {
      const { runtime } = context;
      const load = (runtime.feedLoads.get(id) ?? 0) + 1;
      runtime.feedLoads.set(id, load);
      const superseded = () => runtime.feedLoads.get(id) !== load;
      // Listen before asking for the history, so that an event stored while
      // an answer travels is merged in instead of being lost with the old feed.
      const arrived: StreamEventRecord[] = [];
      const stopListening = await onStreamEvent((record) => {
        if (isStoredRecord(record) && sessionIdOf(record.session_key) === id) arrived.push(record);
      });
      const show = (history: StreamEventRecord[]) =>
        set((state) => ({
          feeds: { ...state.feeds, [id]: keptWhenSame(state.feeds[id], mergeBySeq(history, arrived)) },
          hydratedSeq: { ...state.hydratedSeq, [id]: lastSeqOf(history) },
        }));
      try {
        // A held feed shows at once and is read afresh behind it; a new one
        // shows its newest records first and the whole history once that
        // frame is painted.
        const held = get().feeds[id] !== undefined && get().hydratedSeq[id] !== undefined;
        if (!held) {
          const newest = await readHistory(id, FIRST_PAGE);
          if (superseded()) return;
          show(newest ?? []);
          if (newest === null || newest.length < FIRST_PAGE) return;
        }
        await afterPaint();
        if (superseded()) return;
        const whole = await readHistory(id);
        if (superseded() || whole === null) return;
        show(whole);
      } finally {
        stopListening();
        if (!superseded()) void autoRetarget(context, id);
      }
    },

    appendFeedEvents: (records) => {
      // Each session's feed is copied once for the whole list: a flood comes
      // in batches of hundreds, and a copy per event grew with the feed.
      const feeds: Record<string, StreamEventRecord[]> = {};
      const taken: { record: StreamEventRecord; id: string; event: Record<string, unknown> }[] = [];
      for (const record of records) {
        if (!isStoredRecord(record)) continue;
        const id = sessionIdOf(record.session_key);
        const current = feeds[id] ?? get().feeds[id] ?? [];
        const feed = feeds[id] !== undefined ? withRecordInPlace(current, record) : withRecord(current, record);
        if (feed === null) continue;
        feeds[id] = feed;
        taken.push({ record, id, event: isRecord(record.event) ? record.event : {} });
      }
      if (taken.length === 0) return;
      set((state) => {
        let liveActivity = state.liveActivity;
        for (const { id, event } of taken) {
          if (event.kind === 'result') {
            liveActivity = withoutKey(liveActivity, id);
          } else {
            const label = activityLabel(event);
            if (label !== null && label !== liveActivity[id]) liveActivity = { ...liveActivity, [id]: label };
          }
        }
        // A feed no screen holds keeps only its newest records: the history
        // is read from the store when a screen opens it.
        for (const id of Object.keys(feeds)) {
          if (state.hydratedSeq[id] === undefined && state.methodKey !== id) {
            feeds[id] = trimmedLooseFeed(feeds[id] as StreamEventRecord[]);
          }
        }
        return { feeds: { ...state.feeds, ...feeds }, liveActivity };
      });
      for (const { record, id, event } of taken) {
        if (event.kind === 'gate-resolved' && event.auto === true) {
          get().pushToast('auto · approve', `${record.session_key} · гейт разрешён автономией all`);
        }
        if (event.kind === 'result') void autoRetarget(context, id);
      }
    },

    dropFeed: (id) => {
      if (!(id in get().feeds) && !(id in get().hydratedSeq)) return;
      set((state) => ({ feeds: withoutKey(state.feeds, id), hydratedSeq: withoutKey(state.hydratedSeq, id) }));
    },

    setMethodKey: (key) => set({ methodKey: key }),

    applySnapshot: (snapshot) => {
      const state = get();
      const runStartedAt = { ...state.runStartedAt };
      const liveActivity = { ...state.liveActivity };
      const sessions = Array.isArray(snapshot?.sessions) ? snapshot.sessions : [];
      const keys = new Set<string>();
      for (const session of sessions) {
        keys.add(session.key);
        if (RUNNING_WORDS.has(session.status_word)) {
          if (typeof session.started_at === 'number') runStartedAt[session.key] = session.started_at;
          else runStartedAt[session.key] ??= Date.now();
        } else {
          delete runStartedAt[session.key];
          delete liveActivity[session.key];
        }
      }
      // A label survives only while a live session has exactly its id as key.
      for (const key of Object.keys(runStartedAt)) if (!keys.has(key)) delete runStartedAt[key];
      for (const key of Object.keys(liveActivity)) if (!keys.has(key)) delete liveActivity[key];
      const pending = new Set((Array.isArray(snapshot?.pending) ? snapshot.pending : []).map((p) => p.request_id));
      set({
        live: snapshot,
        runStartedAt,
        liveActivity,
        dismissedGates: state.dismissedGates.filter((requestId) => pending.has(requestId)),
        connected: true,
      });
    },
  };
}
