// Which waiting request the sticky toast shows, if any.

import { sessionIdOf } from '../../lib/session-key';
import type { MainView } from '../../store/app-state';
import type { SessionRecord, Snapshot } from '../../types/records';

export interface PendingToastLook {
  requestId: string;
  sessionId: string;
  /** An operator question rather than a permission request. */
  question: boolean;
  /** The heading, " · " and the session's title. */
  title: string;
  /** The prompt. */
  body: string;
}

export function pendingToastOf(
  live: Snapshot | null,
  view: MainView,
  rows: readonly SessionRecord[],
  dismissedGates: readonly string[],
  methodKey: string | null = null,
): PendingToastLook | null {
  const pending = Array.isArray(live?.pending) ? live.pending : [];
  // The open method dialog shows its own session's requests with their buttons.
  const request = pending.find(
    (p) => !dismissedGates.includes(p.request_id) && (methodKey === null || sessionIdOf(p.session_key) !== methodKey),
  );
  if (request === undefined) return null;
  const sessionId = sessionIdOf(request.session_key);
  if (view.kind === 'session' && view.id === sessionId) return null;
  const prompt = typeof request.prompt === 'string' ? request.prompt : '';
  const question = prompt.startsWith('Вопрос');
  const heading = question ? 'Агент спрашивает' : 'Запрос разрешения';
  const sessionTitle = rows.find((row) => row.id === sessionId)?.title ?? sessionId;
  return {
    requestId: request.request_id,
    sessionId,
    question,
    title: `${heading} · ${sessionTitle}`,
    body: prompt,
  };
}
