// Tool calls that the conversation shows as something other than a plain tool
// line: the agent's todo list, a plan document, the diff of an edit.

import { hasNonBlank, isRecord, textOf } from '../../lib/read-json';
import type { EditDiff, PlanDocItem, PlanItem, PlanTodo, PlanTodoStatus } from './feed-item';

// A todo ends in the repository it belongs to, in parentheses: "Fix login (web-app)".
// `.` stops at line breaks, so only the white space before "(" may hold one.
const TODO_REPO_SUFFIX = /^(.*?)\s*\(([A-Za-z0-9_][A-Za-z0-9_-]*)\)\s*$/;
// A Markdown file directly inside a folder named plans.
const PLAN_FILE = /\/plans\/[^/]*\.md$/;

function todoStatus(status: unknown): PlanTodoStatus {
  if (status === 'completed') return 'done';
  if (status === 'in_progress') return 'run';
  return 'todo';
}

function planTodo(entry: Record<string, unknown>): PlanTodo {
  const status = todoStatus(entry.status);
  const content = textOf(entry.content);
  const match = TODO_REPO_SUFFIX.exec(content);
  if (match?.[2] === undefined) return { t: content, status };
  return { t: match[1] ?? '', status, repo: match[2] };
}

function withRepo<T extends object>(item: T, repo: string | undefined): T {
  return repo === undefined ? item : { ...item, repo };
}

/** A "plan" item for a TodoWrite call with a todos list; null otherwise. */
export function todoWritePlan(
  name: string,
  input: unknown,
  id: string,
  seq: number,
  repo?: string,
): PlanItem | null {
  if (name !== 'TodoWrite' || !isRecord(input) || !Array.isArray(input.todos)) return null;
  // An entry that is not an object carries no todo; it is left out.
  const todos = input.todos.filter(isRecord).map(planTodo);
  return withRepo<PlanItem>({ kind: 'plan', id, seq, title: 'План', todos }, repo);
}

export type PlanDocAnswer =
  | { kind: 'none' }
  | { kind: 'blank' }
  | { kind: 'item'; item: PlanDocItem };

const NO_PLAN_DOC: PlanDocAnswer = { kind: 'none' };
const BLANK_PLAN_DOC: PlanDocAnswer = { kind: 'blank' };

/** The plan document of an ExitPlanMode call or of a write to a plan file. */
export function planDocItem(
  name: string,
  input: unknown,
  id: string,
  seq: number,
  repo?: string,
): PlanDocAnswer {
  if (!isRecord(input)) return NO_PLAN_DOC;
  let title: PlanDocItem['title'];
  let text: string;
  if (name === 'ExitPlanMode') {
    title = 'План (ExitPlanMode)';
    text = textOf(input.plan);
  } else if ((name === 'Write' || name === 'Edit') && PLAN_FILE.test(textOf(input.file_path))) {
    title = 'План (plan-файл)';
    // An Edit shows only its replacement text, not the whole file.
    text = textOf(name === 'Write' ? input.content : input.new_string);
  } else {
    return NO_PLAN_DOC;
  }
  if (!hasNonBlank(text)) return BLANK_PLAN_DOC;
  return { kind: 'item', item: withRepo<PlanDocItem>({ kind: 'plan-doc', id, seq, title, text }, repo) };
}

/** The diff of an Edit call, or null when it names no file or changes nothing. */
export function editDiff(name: string, input: unknown): EditDiff | null {
  if (name !== 'Edit' || !isRecord(input)) return null;
  const file = textOf(input.file_path);
  const oldText = textOf(input.old_string);
  const newText = textOf(input.new_string);
  if (file === '' || (oldText === '' && newText === '')) return null;
  return { file, old: oldText, new: newText };
}
