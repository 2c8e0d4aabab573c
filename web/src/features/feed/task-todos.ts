// The agent's task list, rebuilt from its TaskCreate and TaskUpdate calls. A
// created task is known by a temporary key until the tool's result tells its
// number ("#12"); updates name the task by that number.

import { isRecord, textMember, textOf } from '../../lib/read-json';
import type { StreamEventRecord } from '../../types/records';
import { contentBlocks, toolResultText } from './content-blocks';
import type { PlanTodo, PlanTodoStatus } from './feed-item';

interface TaskEntry {
  key: string;
  t: string;
  status: PlanTodoStatus;
}

const TASK_NUMBER = /#([0-9]+)/;

function taskStatus(status: string): PlanTodoStatus {
  if (status === 'completed') return 'done';
  if (status === 'in_progress') return 'run';
  return 'todo';
}

/** The task todos of a session's records in seq order, or null when there are none. */
export function taskTodos(records: readonly StreamEventRecord[]): Omit<PlanTodo, 'repo'>[] | null {
  let list: TaskEntry[] = [];
  const byKey = new Map<string, TaskEntry>();
  const waiting = new Map<string, TaskEntry>();
  let counter = 0;

  for (const record of records) {
    if (!isRecord(record) || !isRecord(record.event)) continue;
    const event = record.event as Record<string, unknown>;
    if (event.kind === 'assistant') {
      for (const block of contentBlocks(event.message)) {
        if (!isRecord(block) || block.type !== 'tool_use') continue;
        const input: unknown = block.input ?? {};
        if (block.name === 'TaskCreate') {
          const entry: TaskEntry = {
            key: `tmp-${counter}`,
            t: textMember(input, 'subject') || 'задача',
            status: 'todo',
          };
          counter += 1;
          list.push(entry);
          byKey.set(entry.key, entry);
          waiting.set(textOf(block.id), entry);
        } else if (block.name === 'TaskUpdate') {
          const entry = byKey.get(textMember(input, 'taskId'));
          if (entry === undefined) continue;
          const status = textMember(input, 'status');
          if (status === 'deleted') {
            byKey.delete(entry.key);
            list = list.filter((other) => other !== entry);
            continue;
          }
          if (status !== '') entry.status = taskStatus(status);
          const subject = textMember(input, 'subject');
          if (subject !== '') entry.t = subject;
        }
      }
    } else if (event.kind === 'user') {
      for (const block of contentBlocks(event.message)) {
        if (!isRecord(block) || block.type !== 'tool_result') continue;
        const id = textOf(block.tool_use_id);
        const entry = waiting.get(id);
        if (entry === undefined) continue;
        waiting.delete(id);
        const number = TASK_NUMBER.exec(toolResultText(block.content))?.[1];
        if (number === undefined) continue;
        if (byKey.get(entry.key) === entry) byKey.delete(entry.key);
        entry.key = number;
        byKey.set(number, entry);
      }
    }
  }
  return list.length === 0 ? null : list.map(({ t, status }) => ({ t, status }));
}
