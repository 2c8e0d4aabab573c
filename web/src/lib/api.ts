// One wrapper per desktop command. Each sends the command with its argument
// object (camelCase keys; a left-out optional argument is absent, never null)
// and passes the result or the failure text through unchanged: what to do with
// a failure is each caller's choice.

import type {
  AutonomyMode,
  BgProcess,
  HandoffEntry,
  ImageInput,
  SessionKind,
  SessionRecord,
  SessionType,
  Snapshot,
  StreamEventRecord,
  TreeNode,
  ViewDef,
  WorkspaceFile,
} from '../types/records';
import { invoke } from './bridge';

/** Copies `optional` members that are neither undefined nor null onto `base`. */
function withPresent<T extends object>(base: T, optional: Record<string, unknown>): T {
  const args = { ...base } as Record<string, unknown>;
  for (const [name, value] of Object.entries(optional)) {
    if (value !== undefined && value !== null) args[name] = value;
  }
  return args as T;
}

export const api = {
  coreVersion: () => invoke<string>('core_version', {}),
  listSessions: () => invoke<SessionRecord[]>('list_sessions', {}),
  listViews: () => invoke<ViewDef[]>('list_views', {}),
  saveView: (view: ViewDef) => invoke<null>('save_view', { view }),
  deleteView: (id: string) => invoke<null>('delete_view', { id }),
  /** The stored display configuration as unparsed JSON text, or null. */
  getViewDisplay: (viewId: string) => invoke<string | null>('get_view_display', { viewId }),
  /** `config` is the display configuration as JSON text. */
  saveViewDisplay: (viewId: string, config: string) =>
    invoke<null>('save_view_display', { viewId, config }),
  snapshotNow: () => invoke<Snapshot>('snapshot_now', {}),
  createDraft: (
    title: string,
    kind: SessionKind,
    key: string,
    repos: string[],
    workdir: string,
    sessionType: SessionType,
  ) => invoke<SessionRecord>('create_draft', { title, kind, key, repos, workdir, sessionType }),
  listDirs: (prefix: string) => invoke<string[]>('list_dirs', { prefix }),
  workspaceFiles: (sessionId: string, query: string) =>
    invoke<WorkspaceFile[]>('workspace_files', { sessionId, query }),
  toggleArchive: (id: string) => invoke<SessionRecord | null>('toggle_archive', { id }),
  renameSession: (id: string, title: string) => invoke<null>('rename_session', { id, title }),
  setSessionTarget: (id: string, title: string, key: string, kind: SessionKind) =>
    invoke<null>('set_session_target', { id, title, key, kind }),
  openExternal: (url: string) => invoke<null>('open_external', { url }),
  linearTree: () => invoke<TreeNode[]>('linear_tree', {}),
  linearProjectIssues: (projectId: string) =>
    invoke<TreeNode[]>('linear_project_issues', { projectId }),
  linearLookupIssue: (key: string) => invoke<TreeNode | null>('linear_lookup_issue', { key }),
  /** With `limit`, the newest that many events, still ascending by seq. */
  sessionEvents: (sessionKey: string, limit?: number) =>
    invoke<StreamEventRecord[]>('session_events', limit === undefined ? { sessionKey } : { sessionKey, limit }),
  sendInput: (sessionKey: string, text: string, images: ImageInput[]) =>
    invoke<null>('send_input', { sessionKey, text, images }),
  /** `message` and `updatedInput` are sent only when given. */
  resolveGate: (toolUseId: string, approve: boolean, message?: string, updatedInput?: unknown) =>
    invoke<null>('resolve_gate', withPresent({ toolUseId, approve }, { message, updatedInput })),
  stopSession: (id: string) => invoke<null>('stop_session', { id }),
  deleteSession: (id: string) => invoke<null>('delete_session', { id }),
  startPlanSession: (id: string) => invoke<null>('start_plan_session', { id }),
  approveExitPlanMode: (id: string, toolUseId: string, mode: 'all' | 'safe') =>
    invoke<null>('approve_exit_plan_mode', { id, toolUseId, mode }),
  resumeSession: (id: string, input: string) => invoke<null>('resume_session', { id, input }),
  setAutonomy: (id: string, mode: AutonomyMode) => invoke<null>('set_autonomy', { id, mode }),
  /** Gives the method session's key; `repo` is sent only when given. */
  startMethodSession: (method: string, target: string, repo?: string) =>
    invoke<string>('start_method_session', withPresent({ method, target }, { repo })),
  /** Gives the path of the written note. */
  handoffSave: (id: string) => invoke<string>('handoff_save', { id }),
  handoffList: () => invoke<HandoffEntry[]>('handoff_list', {}),
  /** Gives the id of the new session. */
  handoffResume: (repo: string, issue: string) =>
    invoke<string>('handoff_resume', { repo, issue }),
  listBgProcesses: (sessionKey: string) =>
    invoke<BgProcess[]>('list_bg_processes', { sessionKey }),
  killBgProcess: (sessionKey: string, pid: number) =>
    invoke<null>('kill_bg_process', { sessionKey, pid }),
};

export type Api = typeof api;
