// Where an operator message from the composer goes: to the running agent
// (send_input), to a sleeping one that is woken with it (resume_session), or
// nowhere, when no agent would ever read it; then the text stays in the
// composer and the operator is told why.

import type { Snapshot } from '../../types/records';
import { isRunning, liveEntryOf } from './session-state';

export type MessageRoute =
  | { kind: 'send'; sessionKey: string }
  | { kind: 'resume' }
  | { kind: 'refuse'; reason: string };

export const NOT_SENT_TITLE = 'Не отправлено';

export const NOT_RESUMABLE_REASON =
  'сессия не запущена и её нельзя возобновить: нет сохранённого claude session_id — сообщение осталось в поле';

export const repoNotLiveReason = (repo: string) =>
  `репозиторий ${repo} этой сессии не запущен — сообщение осталось в поле`;

export interface MessageRouteInput {
  id: string;
  /** The composer's repository scope, or null. */
  repo: string | null;
  live: Snapshot | null;
  /** The screen's derived states (session-state.ts). */
  running: boolean;
  asleep: boolean;
  claudeSessionId: string;
}

function anySubSessionRuns(snapshot: Snapshot | null, id: string): boolean {
  if (snapshot === null || !Array.isArray(snapshot.sessions)) return false;
  return snapshot.sessions.some((session) => session.key.startsWith(`${id}:`) && isRunning(session));
}

/**
 * A queued session counts as running: the engine writes the message to the
 * agent once it is spawned. A message addressed to one repository goes only
 * to that repository's running sub-session; the engine would hand it to no
 * one otherwise.
 */
function sendOrRefuse(input: MessageRouteInput): MessageRoute {
  if (input.repo === null) return { kind: 'send', sessionKey: input.id };
  const sessionKey = `${input.id}:${input.repo}`;
  if (isRunning(liveEntryOf(input.live, sessionKey))) return { kind: 'send', sessionKey };
  return { kind: 'refuse', reason: repoNotLiveReason(input.repo) };
}

export function messageRoute(input: MessageRouteInput): MessageRoute {
  if (input.running) return sendOrRefuse(input);
  if (input.asleep) return { kind: 'resume' };
  // The session's own agent is gone but one of its repositories still runs:
  // send_input reaches that sub-session.
  if (anySubSessionRuns(input.live, input.id)) return sendOrRefuse(input);
  // An agent session id with no events yet (history lost or not loaded) can
  // still be resumed with the message.
  if (input.claudeSessionId !== '') return { kind: 'resume' };
  return { kind: 'refuse', reason: NOT_RESUMABLE_REASON };
}
