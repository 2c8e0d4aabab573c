// One todo of a list: its check cell, its text and its repository.

import { Check } from 'lucide-react';

import { RepoChip } from './repo-chip';
import type { PlanTodo } from '../features/feed/feed-item';

export function TodoRow({ todo }: { todo: PlanTodo }) {
  const state = todo.status === 'todo' ? '' : ` ${todo.status}`;
  return (
    <div className={`todo${state}`}>
      <span className="ck">
        {todo.status === 'done' && <Check size={12} strokeWidth={3} />}
        {todo.status === 'run' && <span className="spin" />}
      </span>
      <span className="tx">{todo.t}</span>
      {todo.repo !== undefined && todo.repo !== '' && <RepoChip repo={todo.repo} />}
    </div>
  );
}
