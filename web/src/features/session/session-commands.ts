// What the session screen's controls send to the backend. The feed and the
// snapshots show what the backend really did, so most failures are not shown
// here; a failed resume is, in the sleep brief.

import { api } from '../../lib/api';
import { useAppStore } from '../../store/app-store';
import type { ImageInput } from '../../types/records';
import type { GateItem } from '../feed/feed-item';
import { answerResumeText } from './answer-text';
import { messageRoute, NOT_SENT_TITLE, type MessageRouteInput } from './message-route';

export const CONTINUE_PLANNING_MESSAGE =
  'Продолжай планировать: доработай план, выкати финальную версию обычным текстом прямо в чат (markdown) и обнови TodoWrite. Когда план снова готов — заверши его вызовом ExitPlanMode (оператор выберет режим исполнения).';

export const STOP_CONFIRM_TEXT = 'Прервать выполнение сессии? Подпроцессы будут убиты.';

const isPlanExit = (gate: GateItem) => gate.tool === 'ExitPlanMode';
const isQuestion = (gate: GateItem) => gate.tool === 'AskUserQuestion';

/** The registry again, in place of the rows the page holds. */
async function reloadRows(): Promise<void> {
  const rows = await api.listSessions();
  useAppStore.setState({ rows });
}

/**
 * Wakes the session with `text` as its first message. Resolves with the
 * failure text, null once the backend took it; a failure also becomes the
 * resume error.
 */
export async function resumeSession(
  id: string,
  text: string,
  setResumeError: (error: string | null) => void,
): Promise<string | null> {
  setResumeError(null);
  try {
    await api.resumeSession(id, text);
  } catch (error) {
    setResumeError(String(error));
    return String(error);
  }
  // The message went in; a failed reload is still told in the brief.
  await reloadRows().catch((error: unknown) => setResumeError(String(error)));
  return null;
}

export function approveGate(id: string, gate: GateItem, mode?: 'all' | 'safe'): void {
  if (isPlanExit(gate)) {
    api
      .approveExitPlanMode(id, gate.id, mode ?? 'all')
      .then(reloadRows)
      .catch(() => {});
  } else if (!isQuestion(gate)) {
    api.resolveGate(gate.id, true).catch(() => {});
  }
}

export function denyGate(gate: GateItem): void {
  const denial = isPlanExit(gate) ? api.resolveGate(gate.id, false, CONTINUE_PLANNING_MESSAGE) : api.resolveGate(gate.id, false);
  denial.catch(() => {});
}

/**
 * Answers a question; a session whose agent is gone is resumed at once with
 * the answers, without waiting for the gate's answer.
 */
export function answerGate(gate: GateItem, updatedInput: unknown, resume: ((text: string) => void) | null): void {
  api.resolveGate(gate.id, true, undefined, updatedInput).catch(() => {});
  resume?.(answerResumeText(updatedInput));
}

export function stopAfterConfirm(id: string, confirm: (text: string) => boolean = (text) => window.confirm(text)): void {
  // The native dialog blocks the page: it opens once the key is handled.
  setTimeout(() => {
    if (confirm(STOP_CONFIRM_TEXT)) api.stopSession(id).catch(() => {});
  }, 0);
}

export interface SendMessageInput extends Omit<MessageRouteInput, 'repo'> {
  text: string;
  repo: string | null;
  images: ImageInput[];
  /** Resolves with the failure text, null on success. */
  resume: (text: string) => Promise<string | null>;
}

/**
 * The composer's send. Gives false (at once when no agent would get the
 * message, else once the backend answered) when the message went nowhere, so
 * the composer keeps its text.
 */
export function sendMessage(input: SendMessageInput): boolean | Promise<boolean> {
  const { pushToast } = useAppStore.getState();
  const route = messageRoute(input);
  if (route.kind === 'refuse') {
    pushToast(NOT_SENT_TITLE, route.reason);
    return false;
  }
  if (route.kind === 'resume') {
    if (input.images.length > 0) pushToast('Картинка', 'сначала оживи сессию — потом вставляй картинку');
    return input.resume(input.text).then((failure) => {
      // A sleeping session shows the failure in its brief; any other has no
      // brief to show it in.
      if (failure !== null && !input.asleep) pushToast(NOT_SENT_TITLE, failure);
      return failure === null;
    });
  }
  return api.sendInput(route.sessionKey, input.text, input.images).then(
    () => true,
    () => false,
  );
}
