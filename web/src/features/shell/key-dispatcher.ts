// The one handler of the window's keys. It owns their order: the shell's rows
// (key-map.ts) first, then the screen shown (home or session), then the cards
// of the session screen. A key the shell handled stops there. The screen and
// its cards take keys only while no modal and no overlay is open, so nothing
// acts behind a modal.
//
// It also holds the modal lock: while a modal holds it, the shell's ways of
// replacing or closing that modal show the holder's notice instead.
//
// One instance per App; it lives as long as the App, and so does the pending g.

import type { StoreApi } from 'zustand';

import { isTypingTarget, platformModifier } from '../../app/platform';
import { api } from '../../lib/api';
import { linearUrl } from '../../lib/linear-url';
import type { AppState } from '../../store/app-state';
import { shellKeyMap, type KeyPress, type KeyScene, type ShellCommand } from './key-map';

/**
 * A layer's handlers; each returns true when the key acted, and the
 * dispatcher then cancels the key's default action and stops.
 */
export interface KeyLayerHandlers {
  /**
   * Every key the shell left, also with Ctrl, Alt or Meta held and in text
   * fields: the place for combinations such as Ctrl+B or Meta+ArrowDown.
   */
  combo?: (event: KeyboardEvent) => boolean;
  /**
   * Only keys without Ctrl, Alt and Meta (Shift allowed), outside text
   * fields, while no row is renamed in place: letters, digits, Enter, Tab.
   */
  plain?: (event: KeyboardEvent) => boolean;
}

/** "screen": the home or session screen; "card": the question card, after it. */
export type KeyLayerName = 'screen' | 'card';

const LAYER_ORDER: readonly KeyLayerName[] = ['screen', 'card'];

export interface LockNotice {
  title: string;
  body: string;
}

export const APPLY_IN_PROGRESS_NOTICE: LockNotice = {
  title: 'Apply в процессе',
  body: 'дождись отчёта — записи в Linear уже идут',
};

export interface KeyDispatcherDeps {
  store: Pick<StoreApi<AppState>, 'getState'>;
  cycleAutonomy: () => void;
  now?: () => number;
  userAgent?: () => string;
  /** The document whose composer Enter focuses. */
  document?: Document;
}

export class KeyDispatcher {
  private pendingGAt = 0;
  private readonly layers = new Map<KeyLayerName, Set<KeyLayerHandlers>>(
    LAYER_ORDER.map((name) => [name, new Set()]),
  );
  private readonly lockHolds = new Set<{ notice: LockNotice }>();
  private readonly deps: Required<KeyDispatcherDeps>;

  constructor(deps: KeyDispatcherDeps) {
    this.deps = {
      now: () => Date.now(),
      userAgent: () => navigator.userAgent,
      document,
      ...deps,
    };
  }

  /** Adds a layer's handlers after those already there; gives the remover. */
  addLayer(name: KeyLayerName, handlers: KeyLayerHandlers): () => void {
    const set = this.layers.get(name) as Set<KeyLayerHandlers>;
    set.add(handlers);
    return () => set.delete(handlers);
  }

  /** Holds the modal lock until the returned release is called. */
  holdModalLock(notice: LockNotice = APPLY_IN_PROGRESS_NOTICE): () => void {
    const hold = { notice };
    this.lockHolds.add(hold);
    return () => this.lockHolds.delete(hold);
  }

  /** The open modal holds the lock. */
  get modalLocked(): boolean {
    return this.lockHolds.size > 0 && this.deps.store.getState().modal !== null;
  }

  /**
   * Runs a change that replaces or closes the open modal, unless the modal is
   * locked; then the lock's notice shows instead.
   */
  unlessLocked(change: () => void): void {
    if (this.modalLocked) this.showLockNotice();
    else change();
  }

  /** The window's keydown listener (bubbling phase). */
  readonly handleKey = (event: KeyboardEvent): void => {
    const state = this.deps.store.getState();
    const press = this.readPress(event);
    const decision = shellKeyMap(press, this.scene(state));

    if (decision.pendingG === 'set') this.pendingGAt = this.deps.now();
    if (decision.pendingG === 'clear') this.pendingGAt = 0;
    if (decision.suppress) event.preventDefault();
    for (const command of decision.commands) this.run(command, event);
    if (decision.handled) return;

    this.offerToLayers(event, press, state);
  };

  private offerToLayers(event: KeyboardEvent, press: KeyPress, state: AppState): void {
    if (state.modal !== null || state.overlay !== null) return;
    const plain = !press.ctrl && !press.alt && !press.meta && !press.typing && state.editingId === null;
    for (const name of LAYER_ORDER) {
      for (const handlers of [...(this.layers.get(name) ?? [])]) {
        const acted = handlers.combo?.(event) === true || (plain && handlers.plain?.(event) === true);
        if (acted) {
          event.preventDefault();
          return;
        }
      }
    }
  }

  private readPress(event: KeyboardEvent): KeyPress {
    const target = event.target;
    return {
      key: event.key,
      code: event.code,
      ctrl: event.ctrlKey,
      alt: event.altKey,
      shift: event.shiftKey,
      meta: event.metaKey,
      plat: platformModifier(event, this.deps.userAgent()),
      typing: isTypingTarget(target),
      onButton: target instanceof HTMLElement && target.tagName === 'BUTTON',
    };
  }

  private scene(state: AppState): KeyScene {
    const rows = state.view.kind === 'home' ? state.displayRows() : [];
    const row = rows[state.cursorIdx];
    return {
      screen: state.view.kind,
      modal: state.modal?.kind ?? null,
      overlay: state.overlay,
      editing: state.editingId !== null,
      locked: this.modalLocked,
      pendingGAge: this.pendingGAt === 0 ? null : this.deps.now() - this.pendingGAt,
      rowCount: rows.length,
      cursor: state.cursorIdx,
      highlighted: row === undefined ? null : { id: row.id, key: row.key },
      viewOrder: state.viewOrder(),
    };
  }

  private showLockNotice(): void {
    const hold = [...this.lockHolds].at(-1);
    if (hold !== undefined) this.deps.store.getState().pushToast(hold.notice.title, hold.notice.body);
  }

  private run(command: ShellCommand, event: KeyboardEvent): void {
    const state = this.deps.store.getState();
    switch (command[0]) {
      case 'jumpToWaiting':
        return state.jumpToWaiting();
      case 'setOverlay':
        return state.setOverlay(command[1]);
      case 'setModal':
        return state.setModal(command[1]);
      case 'blurTarget':
        if (event.target instanceof HTMLElement) event.target.blur();
        return;
      case 'goHome':
        return state.goHome();
      case 'cycleAutonomy':
        return this.deps.cycleAutonomy();
      case 'setCursor':
        return state.setCursor(command[1]);
      case 'setActiveView':
        return state.setActiveView(command[1]);
      case 'focusComposer':
        this.deps.document.querySelector<HTMLElement>('[data-composer]')?.focus();
        return;
      case 'clearFilters':
        return state.clearFilters();
      case 'popFilter':
        return state.popFilter();
      case 'cycleView':
        return state.cycleView(command[1]);
      case 'openSession':
        return state.openSession(command[1]);
      case 'toggleArchive':
        state.toggleArchive(command[1]).catch(() => {});
        return;
      case 'openLinear': {
        const url = linearUrl(command[1]);
        if (url !== null) api.openExternal(url).catch(() => {});
        return;
      }
      case 'setEditing':
        return state.setEditing(command[1]);
      case 'toggleInspector':
        return state.toggleInspector();
      case 'lockedNotice':
        return this.showLockNotice();
    }
  }
}
