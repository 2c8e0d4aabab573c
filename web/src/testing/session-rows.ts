// Session rows and snapshots for tests and benchmarks of the list and the store.

import type { LiveSession, SessionRecord, Snapshot } from '../types/records';

export function sessionRow(fields: Partial<SessionRecord> & { id: string }): SessionRecord {
  return {
    title: `Сессия ${fields.id}`,
    kind: 'Adhoc',
    key: '',
    repos: [],
    autonomy: 'safe',
    model: 'opus',
    phase: 'exec',
    status_word: 'paused',
    prev_status_word: '',
    status_text: '',
    claude_session_id: '',
    tab: 'sessions',
    created_at: 1_760_000_000,
    last_activity: 1_760_000_000,
    labels: [],
    project_name: '',
    initiative: '',
    linear_state: '',
    priority: 0,
    workdir: '/home/op/src',
    session_type: 'task',
    ...fields,
  };
}

export function liveSession(key: string, fields: Partial<LiveSession> = {}): LiveSession {
  return {
    key,
    session_id: null,
    repo: '',
    issue: '',
    status_word: 'executing',
    exit_code: null,
    rate_limited: false,
    watchdog: '',
    started_at: null,
    ...fields,
  };
}

export function snapshotOf(sessions: LiveSession[], fields: Partial<Snapshot> = {}): Snapshot {
  return {
    run_id: 'desktop',
    seq: 1,
    sessions,
    pending: [],
    waiting: sessions.filter((s) => s.status_word === 'waiting_approval').length,
    credit: { used: 0, total: 1000, limited: false, limited_until: null, reset_hint: null },
    ...fields,
  };
}
