// The session rows and what the operator does to them.

import { liveStatusWord } from '../features/session-table/live-status-word';
import { api } from '../lib/api';
import { prefs } from '../lib/prefs';
import { belongsToSession } from '../lib/session-key';
import type { SessionRecord } from '../types/records';
import type { AppActions, AppFields } from './app-state';
import { withoutKey } from './record-maps';
import type { SliceContext } from './slice-context';

type SessionFields = Pick<AppFields, 'rows' | 'defaultWorkdir' | 'version'>;
type SessionActions = Pick<
  AppActions,
  | 'jumpToWaiting'
  | 'createDraft'
  | 'setDefaultWorkdir'
  | 'setAutonomy'
  | 'toggleArchive'
  | 'deleteSession'
  | 'commitRename'
  | 'waitingCount'
>;

export function initialSessionFields(): SessionFields {
  return { rows: [], defaultWorkdir: '', version: '…' };
}

const WAITING_WORDS = new Set(['waiting_approval', 'ready_for_input']);

/** "DRAVO-12 · Починить вход": the key, or "—" without one, and the title. */
export function keyAndTitle(row: Pick<SessionRecord, 'key' | 'title'>): string {
  return `${row.key || '—'} · ${row.title}`;
}

export function createSessionSlice(context: SliceContext): SessionActions {
  const { set, get } = context;
  const isWaiting = (row: SessionRecord) => WAITING_WORDS.has(liveStatusWord(row, get().live));
  return {
    jumpToWaiting: () => {
      const candidates = get().rows.filter(isWaiting);
      if (candidates.length === 0) return;
      const { runtime } = context;
      const target = candidates[runtime.jumpCounter % candidates.length] as SessionRecord;
      // Never reset, so repeated jumps walk round the waiting sessions.
      runtime.jumpCounter += 1;
      set({ view: { kind: 'session', id: target.id }, modal: null, overlay: null });
    },

    createDraft: async (title, kind, key, repos, workdir, sessionType) => {
      const record = await api.createDraft(title, kind, key, repos, workdir, sessionType);
      set((state) => ({ rows: [record, ...state.rows], modal: null, view: { kind: 'session', id: record.id } }));
    },

    setDefaultWorkdir: (path) => {
      set({ defaultWorkdir: path });
      prefs.setDefaultWorkdir(path).catch(() => {});
    },

    setAutonomy: (id, mode) => {
      api.setAutonomy(id, mode).catch(() => {});
      set((state) => ({ rows: state.rows.map((row) => (row.id === id ? { ...row, autonomy: mode } : row)) }));
    },

    toggleArchive: async (id) => {
      const record = await api.toggleArchive(id);
      if (record === null) return;
      set((state) => ({ rows: state.rows.map((row) => (row.id === id ? record : row)) }));
      if (record.tab === 'archived') get().pushToast('Архивировано', keyAndTitle(record));
    },

    deleteSession: async (id) => {
      const row = get().rows.find((candidate) => candidate.id === id);
      await api.deleteSession(id);
      set((state) => {
        const feeds = withoutKey(state.feeds, id);
        const live =
          state.live === null
            ? null
            : { ...state.live, pending: state.live.pending.filter((p) => !belongsToSession(p.session_key, id)) };
        return {
          feeds,
          live,
          rows: state.rows.filter((candidate) => candidate.id !== id),
          modal: null,
          cursorIdx: Math.max(0, state.cursorIdx - 1),
          view: { kind: 'home' },
        };
      });
      if (row !== undefined) get().pushToast('Удалено', keyAndTitle(row));
    },

    commitRename: async (id, title) => {
      await api.renameSession(id, title);
      set((state) => ({
        rows: state.rows.map((row) => (row.id === id ? { ...row, title } : row)),
        editingId: null,
      }));
    },

    waitingCount: () => get().rows.filter(isWaiting).length,
  };
}
