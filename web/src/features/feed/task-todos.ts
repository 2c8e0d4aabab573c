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

type TaskTodo = Omit<PlanTodo, 'repo'>;

/** The task list read record by record, in seq order. */
export class TaskListReader {
  private list: TaskEntry[] = [];
  private readonly byKey = new Map<string, TaskEntry>();
  private readonly waiting = new Map<string, TaskEntry>();
  private counter = 0;
  private changed = false;
  private latest: TaskTodo[] | null = null;

  add(record: StreamEventRecord): void {
    if (!isRecord(record) || !isRecord(record.event)) return;
    const event = record.event as Record<string, unknown>;
    if (event.kind === 'assistant') {
      for (const block of contentBlocks(event.message)) {
        if (isRecord(block) && block.type === 'tool_use') this.addToolUse(block);
      }
    } else if (event.kind === 'user') {
      for (const block of contentBlocks(event.message)) {
        if (isRecord(block) && block.type === 'tool_result') this.addResult(block);
      }
    }
  }

  /** The todos so far, or null when there are none: the same list until one changes. */
  result(): TaskTodo[] | null {
    if (this.changed) {
      this.changed = false;
      this.latest = this.list.length === 0 ? null : this.list.map(({ t, status }) => ({ t, status }));
    }
    return this.latest;
  }

  private addToolUse(block: Record<string, unknown>): void {
    const input: unknown = block.input ?? {};
    if (block.name === 'TaskCreate') {
      const entry: TaskEntry = {
        key: `tmp-${this.counter}`,
        t: textMember(input, 'subject') || 'задача',
        status: 'todo',
      };
      this.counter += 1;
      this.list.push(entry);
      this.byKey.set(entry.key, entry);
      this.waiting.set(textOf(block.id), entry);
      this.changed = true;
    } else if (block.name === 'TaskUpdate') {
      const entry = this.byKey.get(textMember(input, 'taskId'));
      if (entry === undefined) return;
      this.changed = true;
      const status = textMember(input, 'status');
      if (status === 'deleted') {
        this.byKey.delete(entry.key);
        this.list = this.list.filter((other) => other !== entry);
        return;
      }
      if (status !== '') entry.status = taskStatus(status);
      const subject = textMember(input, 'subject');
      if (subject !== '') entry.t = subject;
    }
  }

  private addResult(block: Record<string, unknown>): void {
    const id = textOf(block.tool_use_id);
    const entry = this.waiting.get(id);
    if (entry === undefined) return;
    this.waiting.delete(id);
    const number = TASK_NUMBER.exec(toolResultText(block.content))?.[1];
    if (number === undefined) return;
    if (this.byKey.get(entry.key) === entry) this.byKey.delete(entry.key);
    entry.key = number;
    this.byKey.set(number, entry);
  }
}

/** The task todos of a session's records in seq order, or null when there are none. */
export function taskTodos(records: readonly StreamEventRecord[]): TaskTodo[] | null {
  const reader = new TaskListReader();
  for (const record of records) reader.add(record);
  return reader.result();
}
