// The units a session's conversation is drawn from. A gate and the tool, plan
// or plan-doc item of the tool use it decides share one id, so a screen can
// pair them.

export type FeedItemKind =
  | 'wave'
  | 'done-mark'
  | 'gate'
  | 'think'
  | 'prose'
  | 'image'
  | 'tool'
  | 'plan'
  | 'plan-doc';

export type PlanTodoStatus = 'done' | 'run' | 'todo';

export interface PlanTodo {
  t: string;
  status: PlanTodoStatus;
  /** Only on plan items, when the todo text ends in "(repository)". */
  repo?: string;
}

export interface EditDiff {
  file: string;
  old: string;
  new: string;
}

/** The repository lane of a session key, or nothing. */
export type RepoLane = (sessionKey: string) => string | null | undefined;

export type Speaker = 'agent' | 'user';
export type ToolStatus = 'running' | 'ok' | 'error';
export type GateDecisionWord = 'approve' | 'deny';

interface ItemBase {
  id: string;
  seq: number;
}

interface LanedItem extends ItemBase {
  repo?: string;
}

export interface WaveItem extends ItemBase {
  kind: 'wave';
  text: string;
}

export interface DoneMarkItem extends ItemBase {
  kind: 'done-mark';
  /** Absent when the event carries no text (the wave runner sends none). */
  text?: string;
}

export interface GateItem extends LanedItem {
  kind: 'gate';
  tool: string;
  cmd: string;
  input: unknown;
  resolved?: GateDecisionWord;
  note?: string;
}

export interface ThinkItem extends LanedItem {
  kind: 'think';
  text: string;
}

export interface ProseItem extends LanedItem {
  kind: 'prose';
  who: Speaker;
  text: string;
}

export interface ImageItem extends LanedItem {
  kind: 'image';
  who: Speaker;
  url: string;
}

export interface ToolItem extends LanedItem {
  kind: 'tool';
  name: string;
  arg: string;
  status: ToolStatus;
  diff?: EditDiff;
  body?: string;
}

export interface PlanItem extends LanedItem {
  kind: 'plan';
  title: 'План';
  todos: PlanTodo[];
}

export type PlanDocTitle = 'План (ExitPlanMode)' | 'План (plan-файл)';

export interface PlanDocItem extends LanedItem {
  kind: 'plan-doc';
  title: PlanDocTitle;
  text: string;
}

export type FeedItem =
  | WaveItem
  | DoneMarkItem
  | GateItem
  | ThinkItem
  | ProseItem
  | ImageItem
  | ToolItem
  | PlanItem
  | PlanDocItem;
