// What the session screen derives from the store on every render: whether the
// session's agent runs, works or sleeps, the gate it waits at, its todos and
// the brief shown when it sleeps. Pure: the screen passes the values in.

import type { FeedItem, GateItem, PlanTodo } from '../feed/feed-item';
import type { LiveSession, SessionRecord, Snapshot } from '../../types/records';
import { doneCount } from '../session-panels/todo-progress';

export const CONTINUE_PLAN_PROMPT = 'Продолжай работу по плану.';
export const CONTINUE_REASK_PROMPT =
  'Продолжаем. Если у тебя был незакрытый вопрос к оператору — задай его заново через AskUserQuestion; иначе жди указаний.';

export interface SleepBriefModel {
  /** Null when the session never made a todo list. */
  todos: readonly PlanTodo[] | null;
  done: number;
  current: string | null;
  lastText: string | null;
  canContinue: boolean;
}

export interface SessionState {
  /** The snapshot's entry whose key is the id itself; sub-sessions do not count. */
  liveEntry: LiveSession | null;
  live: boolean;
  working: boolean;
  asleep: boolean;
  pendingGate: boolean;
  firstGate: GateItem | null;
  /** Null when the session has no todo list at all; an empty list is a list. */
  todos: readonly PlanTodo[] | null;
  /** Only while asleep. */
  brief: SleepBriefModel | null;
  continuePrompt: string;
}

export interface SessionStateInput {
  id: string;
  row: Pick<SessionRecord, 'claude_session_id'>;
  live: Snapshot | null;
  items: readonly FeedItem[];
  /** `taskTodos` of the feed. */
  taskTodos: readonly PlanTodo[] | null;
}

/** Live statuses that still have an agent behind them. */
export function isRunning(entry: LiveSession | null | undefined): boolean {
  return entry !== null && entry !== undefined && entry.status_word !== 'completed' && entry.status_word !== 'paused';
}

export function liveEntryOf(snapshot: Snapshot | null, key: string): LiveSession | null {
  if (snapshot === null || !Array.isArray(snapshot.sessions)) return null;
  return snapshot.sessions.find((session) => session.key === key) ?? null;
}

// The lists as the feed digest keeps them, not copies: the same list from one
// render to the next while it stays the same.
function todosOf(items: readonly FeedItem[], fromTasks: readonly PlanTodo[] | null): readonly PlanTodo[] | null {
  if (fromTasks !== null && fromTasks.length > 0) return fromTasks;
  for (let i = items.length - 1; i >= 0; i -= 1) {
    const item = items[i];
    if (item?.kind === 'plan') return item.todos;
  }
  return null;
}

function lastAgentText(items: readonly FeedItem[]): string | null {
  for (let i = items.length - 1; i >= 0; i -= 1) {
    const item = items[i];
    if (item?.kind === 'prose' && item.who === 'agent') return item.text;
  }
  return null;
}

function briefOf(items: readonly FeedItem[], todos: readonly PlanTodo[] | null): SleepBriefModel {
  const done = todos === null ? 0 : doneCount(todos);
  const current = todos?.find((todo) => todo.status === 'run')?.t ?? null;
  return {
    todos,
    done,
    current,
    lastText: lastAgentText(items),
    canContinue: todos === null || done < todos.length,
  };
}

export function sessionState({ id, row, live, items, taskTodos }: SessionStateInput): SessionState {
  const liveEntry = liveEntryOf(live, id);
  const firstGate = (items.find((item) => item.kind === 'gate' && item.resolved === undefined) as GateItem | undefined) ?? null;
  const pendingGate = firstGate !== null;
  const running = isRunning(liveEntry);
  const asleep = !running && row.claude_session_id !== '' && items.length > 0;
  const todos = todosOf(items, taskTodos);
  const brief = asleep ? briefOf(items, todos) : null;
  return {
    liveEntry,
    live: running,
    working: liveEntry?.status_word === 'executing' && !pendingGate,
    asleep,
    pendingGate,
    firstGate,
    todos,
    brief,
    // The prompt follows the todo list whether or not the session sleeps.
    continuePrompt: todos !== null ? CONTINUE_PLAN_PROMPT : CONTINUE_REASK_PROMPT,
  };
}
