// The records the backend sends to the page, as the page reads them.
// Agent messages and method report bodies are the agent's own JSON, so their
// members are typed `unknown` and read tolerantly by the code that shows them.

export type JsonValue = null | boolean | number | string | JsonValue[] | JsonObject;
export type JsonObject = { [key: string]: JsonValue };

export type SessionTab = 'drafts' | 'sessions' | 'archived';
export type SessionPhase = 'plan' | 'exec';
export type AutonomyMode = 'off' | 'safe' | 'all';
export type SessionKind = 'Initiative' | 'Project' | 'Issue' | 'Adhoc';
/** An empty session_type counts as "task". */
export type SessionType = 'regular' | 'task' | 'research' | 'hunt' | '';

/** One row of the session registry; every text is present, empty when unset. */
export interface SessionRecord {
  id: string;
  title: string;
  kind: SessionKind;
  key: string;
  repos: string[];
  autonomy: AutonomyMode;
  model: string;
  phase: SessionPhase;
  status_word: string;
  prev_status_word: string;
  status_text: string;
  claude_session_id: string;
  tab: SessionTab;
  /** Unix seconds. */
  created_at: number;
  /** Unix seconds. */
  last_activity: number;
  labels: string[];
  project_name: string;
  initiative: string;
  linear_state: string;
  /** 0 = no priority, 1 Urgent .. 4 Low. */
  priority: number;
  workdir: string;
  session_type: SessionType;
}

/** A saved view; the page always sends all five fields. */
export interface ViewDef {
  id: string;
  name: string;
  description: string;
  /** JSON text holding a list of {prop, op, values}. */
  filters: string;
  position: number;
}

export type LiveStatusWord =
  | 'queued'
  | 'executing'
  | 'ready_for_input'
  | 'waiting_approval'
  | 'completed'
  | 'paused';

export interface LiveSession {
  /** A session id, or id ":" repository for a repository sub-session. */
  key: string;
  session_id: string | null;
  repo: string;
  issue: string;
  status_word: LiveStatusWord;
  exit_code: number | null;
  rate_limited: boolean;
  /** Text of the last watchdog verdict, empty when none. */
  watchdog: string;
  /** Unix milliseconds, null before the start. */
  started_at: number | null;
}

/** A question, plan approval or tool permission waiting for the operator. */
export interface PendingRequest {
  request_id: string;
  session_key: string;
  /** Begins with "Вопрос" exactly for an operator question. */
  prompt: string;
  seq: number;
}

export interface CreditStatus {
  /** Tokens of the last five hours. */
  used: number;
  /** Never below 1. */
  total: number;
  limited: boolean;
  /** Unix milliseconds. */
  limited_until: number | null;
  reset_hint: string | null;
}

export interface Snapshot {
  run_id: string;
  seq: number;
  /** Sorted by key. */
  sessions: LiveSession[];
  pending: PendingRequest[];
  waiting: number;
  credit: CreditStatus;
}

/** An agent message object as the agent wrote it. */
export interface AgentMessage {
  content?: unknown;
  model?: unknown;
  usage?: unknown;
  role?: unknown;
  [member: string]: unknown;
}

export interface InitEvent {
  kind: 'init';
  session_id: string | null;
  /** The agent's whole init message (model, slash_commands, ...). */
  raw: { [member: string]: unknown };
}

export interface AssistantEvent {
  kind: 'assistant';
  session_id: string | null;
  message: AgentMessage;
}

/** From the agent (session_id set) or the operator's own message (session_id null). */
export interface UserEvent {
  kind: 'user';
  session_id: string | null;
  message: AgentMessage;
}

export interface ResultEvent {
  kind: 'result';
  session_id: string | null;
  subtype: string;
  is_error: boolean;
  raw: unknown;
}

export interface ControlRequestEvent {
  kind: 'control-request';
  request_id: string;
  request: unknown;
}

export interface UnknownEvent {
  kind: 'unknown';
  /** Any other message, the line as text, or {"oversized_line_bytes": n}. */
  raw: unknown;
}

export interface GateEvent {
  kind: 'gate';
  tool_use_id: string;
  tool: string;
  cmd: string;
  input: unknown;
}

export interface GateResolvedEvent {
  kind: 'gate-resolved';
  tool_use_id: string;
  decision: 'approve' | 'deny';
  message: string;
  auto: boolean;
}

export interface WaveEvent {
  kind: 'wave';
  text: string;
}

export interface DoneMarkEvent {
  kind: 'done-mark';
}

// Report bodies are whatever JSON object the agent printed: every member may be
// missing or of another type, so they stay plain objects here.
export interface LinearDraftEvent {
  kind: 'linear-draft';
  draft: JsonObject;
}

export interface LinearTriageQueueEvent {
  kind: 'linear-triage-queue';
  queue: JsonObject;
}

export interface LinearScheduleEvent {
  kind: 'linear-schedule';
  schedule: JsonObject;
}

export interface LinearHuntReportEvent {
  kind: 'linear-hunt-report';
  report: JsonObject;
}

export interface LinearApplyReportEvent {
  kind: 'linear-apply-report';
  report: JsonObject;
}

export type StreamEvent =
  | InitEvent
  | AssistantEvent
  | UserEvent
  | ResultEvent
  | ControlRequestEvent
  | UnknownEvent
  | GateEvent
  | GateResolvedEvent
  | WaveEvent
  | DoneMarkEvent
  | LinearDraftEvent
  | LinearTriageQueueEvent
  | LinearScheduleEvent
  | LinearHuntReportEvent
  | LinearApplyReportEvent;

export type StreamEventKind = StreamEvent['kind'];

export interface StreamEventRecord {
  /** The store's running number: unique, rising, never reused. */
  seq: number;
  session_key: string;
  event: StreamEvent;
}

/** An image attached to an operator message. */
export interface ImageInput {
  media_type: string;
  /** Base64 without a data: prefix. */
  data: string;
}

export interface BgProcess {
  pid: number;
  ppid: number;
  name: string;
  cmd: string[];
  /** Unix seconds. */
  start_time: number;
  label: string | null;
  background: boolean;
}

export interface WorkspaceFile {
  name: string;
  /** Relative to the session's work folder, "/" separators. */
  rel_path: string;
  is_dir: boolean;
}

export type TreeNodeKind = 'init' | 'proj' | 'issue';

export interface TreeNode {
  kind: TreeNodeKind;
  /** Linear id ("no-initiative" for the node of projects without one). */
  id: string;
  key: string;
  name: string;
  free: boolean | null;
  children: TreeNode[];
}

export interface HandoffEntry {
  repo: string;
  issue: string;
  path: string;
  /** Unix seconds. */
  modified: number;
  brief: string;
}

export type MethodName = 'plan' | 'triage' | 'hunt' | 'schedule';
