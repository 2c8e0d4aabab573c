// The session's todo list, floating over the top right of the feed.

import { ListTree } from 'lucide-react';

import type { PlanTodo } from '../feed/feed-item';
import { doneCount } from './todo-progress';
import { TodoRow } from '../../components/todo-row';

export function TodoSidePanel({ todos }: { todos: readonly PlanTodo[] }) {
  return (
    <div className="todo-side" title="Список задач сессии">
      <div className="ts-head">
        <ListTree size={14} style={{ color: 'var(--accent-text)' }} />
        <span>
          Задачи{' '}
          <b>
            {doneCount(todos)}/{todos.length}
          </b>
        </span>
      </div>
      <div className="ts-body">
        {todos.map((todo, index) => (
          <TodoRow key={index} todo={todo} />
        ))}
      </div>
    </div>
  );
}
