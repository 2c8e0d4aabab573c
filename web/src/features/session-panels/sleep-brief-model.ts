// What the card of a sleeping session shows: the todo progress, the todo in
// work, the agent's last text and whether the session can go on.

import type { PlanTodo } from '../feed/feed-item';
import { donePercent } from './todo-progress';

export interface SleepBriefData {
  /** Absent or null: the session made no todo list; an empty list is a list. */
  todos?: readonly PlanTodo[] | null;
  done: number;
  current?: string | null;
  lastText?: string | null;
  canContinue: boolean;
}

export interface SleepBriefView {
  progress: { done: number; count: number; percent: number } | null;
  current: string | null;
  lastText: string | null;
  canContinue: boolean;
}

const present = (text: string | null | undefined): string | null => (text === undefined || text === '' ? null : text);

export function sleepBriefView(brief: SleepBriefData): SleepBriefView {
  const todos = brief.todos ?? null;
  return {
    progress:
      todos === null ? null : { done: brief.done, count: todos.length, percent: donePercent(brief.done, todos.length) },
    current: present(brief.current),
    lastText: present(brief.lastText),
    canContinue: brief.canContinue,
  };
}
