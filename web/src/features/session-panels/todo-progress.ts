// How far a todo list has come, for the side panel's head and the sleep card.

import type { PlanTodo } from '../feed/feed-item';

export const doneCount = (todos: readonly Pick<PlanTodo, 'status'>[]): number =>
  todos.filter((todo) => todo.status === 'done').length;

/** The share done as a whole percent; an empty list is 0 %. */
export const donePercent = (done: number, count: number): number => (count === 0 ? 0 : Math.round((done / count) * 100));
