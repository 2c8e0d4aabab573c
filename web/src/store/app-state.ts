// The shape of the main UI store: its fields and its actions.

import type { DisplayConfig, ColumnId } from '../features/session-table/columns';
import type { FilterClause, FilterProp } from '../features/session-table/filters';
import type { RowGroup } from '../features/session-table/groupings';
import type {
  AutonomyMode,
  MethodName,
  SessionKind,
  SessionRecord,
  SessionType,
  Snapshot,
  StreamEventRecord,
  ViewDef,
} from '../types/records';

export type MainView = { kind: 'home' } | { kind: 'session'; id: string };

/** The one open modal, with the fields of its kind. */
export type Modal =
  | { kind: 'whatsnew' }
  | { kind: 'create' }
  | { kind: 'palette'; query?: string }
  | { kind: 'confirm-delete'; id: string }
  | { kind: 'view-editor'; viewId?: string; focus?: 'name' | 'filters' }
  | { kind: 'confirm-delete-view'; viewId: string }
  | { kind: 'filter-picker'; prop?: FilterProp }
  | { kind: 'handoff' }
  | { kind: 'settings' }
  | { kind: 'linear'; method: MethodName; seed?: string };

export type Overlay = 'shortcuts';

export interface Toast {
  id: number;
  title: string;
  body: string;
}

export interface LinearValues {
  initiative: string[];
  project: string[];
}

export interface AppFields {
  /** The whole registry, archived included, in list order; new drafts first. */
  rows: SessionRecord[];
  live: Snapshot | null;
  /** Unix ms, set again every second once the start-up has run. */
  now: number;
  /** Session key to the unix ms its run started, while it runs. */
  runStartedAt: Record<string, number>;
  /** Session id to a one-line label of what its agent does. */
  liveActivity: Record<string, string>;
  /**
   * Session id to its events, sub-sessions included, ascending by seq: all
   * of them for a session whose history was loaded (`hydratedSeq`) and for
   * the open method dialog's; only the newest live ones for any other.
   */
  feeds: Record<string, StreamEventRecord[]>;
  /** Session id to the seq of the last event loaded from history. */
  hydratedSeq: Record<string, number>;
  /**
   * The method session of the open method dialog, which shows and answers
   * that session's pending requests itself; null without one.
   */
  methodKey: string | null;
  views: ViewDef[];
  /** "all", "archived" or a saved view's id. */
  activeViewId: string;
  /** Unsaved filters of the active view; null: the view's own apply. */
  workingFilters: FilterClause[] | null;
  display: DisplayConfig;
  inspector: boolean;
  linearValues: LinearValues;
  /** Index of the highlighted row in `displayRows` order. */
  cursorIdx: number;
  view: MainView;
  modal: Modal | null;
  overlay: Overlay | null;
  editingId: string | null;
  /** Oldest first. */
  toasts: Toast[];
  dismissedGates: string[];
  version: string;
  connected: boolean;
  /** Empty: the home folder. */
  defaultWorkdir: string;
}

export interface AppActions {
  init(): Promise<void>;
  loadFeed(id: string): Promise<void>;
  /** Files each record under its session in order, with one store update for all. */
  appendFeedEvents(records: readonly StreamEventRecord[]): void;
  /** Forgets the events of a session that is gone (a closed method dialog's). */
  dropFeed(id: string): void;
  setMethodKey(key: string | null): void;
  setActiveView(id: string): void;
  cycleView(step?: number): void;
  viewOrder(): string[];
  effectiveFilters(): FilterClause[];
  setWorkingFilters(list: FilterClause[] | null): void;
  upsertFilter(clause: FilterClause): void;
  removeFilterAt(index: number): void;
  popFilter(): void;
  clearFilters(): void;
  toggleFilterOp(index: number): void;
  saveViewDef(view: ViewDef): Promise<void>;
  deleteViewDef(id: string): Promise<void>;
  saveWorkingToActiveView(): Promise<void>;
  setCursor(index: number): void;
  setModal(modal: Modal | null): void;
  setOverlay(overlay: Overlay | null): void;
  setEditing(id: string | null): void;
  openSession(id: string): void;
  /** Opens the session and closes any modal and the overlay, in one update. */
  focusSession(id: string): void;
  goHome(): void;
  /** Home, no modal, overlay, rename or toasts: what a sign-out leaves. */
  resetScreen(): void;
  jumpToWaiting(): void;
  createDraft(
    title: string,
    kind: SessionKind,
    key: string,
    repos: string[],
    workdir: string,
    sessionType: SessionType,
  ): Promise<void>;
  setDefaultWorkdir(path: string): void;
  /** set_autonomy, not waited for and its failure not shown; the row changes at once. */
  setAutonomy(id: string, mode: AutonomyMode): void;
  toggleArchive(id: string): Promise<void>;
  deleteSession(id: string): Promise<void>;
  commitRename(id: string, title: string): Promise<void>;
  pushToast(title: string, body: string): void;
  dismissToast(id: number): void;
  dismissGate(requestId: string): void;
  applySnapshot(snapshot: Snapshot): void;
  viewRows(): SessionRecord[];
  rowsForView(id: string): SessionRecord[];
  setDisplay(partial: Partial<DisplayConfig>): void;
  setColWidth(column: ColumnId, width: number): void;
  toggleInspector(): void;
  loadDisplayFor(viewId: string): Promise<void>;
  displayGroups(): RowGroup[];
  displayRows(): SessionRecord[];
  waitingCount(): number;
}

export type AppState = AppFields & AppActions;
