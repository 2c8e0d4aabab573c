// The shell's window key map: which global or home-screen shortcut a key
// press means on the screen as it is at that moment. Pure: the key dispatcher
// reads the key and the store, asks here, and carries out the answer.
//
// The rows are tried from the top and the first that matches ends the
// handling. Two gates in between stop the shell for keys that belong to a
// text field, a modal, the overlay or a modified key; such a key is "left":
// the session screen and its cards may still take it.

import type { Modal, Overlay } from '../../store/app-state';

/** A pending g counts this long for its second key. */
export const PENDING_G_MS = 600;

export const LINEAR_PALETTE_QUERY = 'Linear-метод';

export interface KeyPress {
  key: string;
  code: string;
  ctrl: boolean;
  alt: boolean;
  shift: boolean;
  meta: boolean;
  /** The platform modifier: Meta on macOS, Ctrl elsewhere. */
  plat: boolean;
  /** The key was typed into an input, a text area or editable content. */
  typing: boolean;
  /** The key's target is a button. */
  onButton: boolean;
}

export interface HighlightedRow {
  id: string;
  key: string;
}

/** The screen as the key finds it. */
export interface KeyScene {
  screen: 'home' | 'session';
  modal: Modal['kind'] | null;
  overlay: Overlay | null;
  /** A row's title is being edited in place. */
  editing: boolean;
  /** The open modal holds the modal lock: it must not be replaced or closed. */
  locked: boolean;
  /** Milliseconds since a g press that waits for its second key, null for none. */
  pendingGAge: number | null;
  /** Rows of the home list (`displayRows`), the cursor and the row under it. */
  rowCount: number;
  cursor: number;
  highlighted: HighlightedRow | null;
  /** "all", the saved views' ids, "archived". */
  viewOrder: readonly string[];
}

/** What the shell does, in order; each names the store action or effect it runs. */
export type ShellCommand =
  | ['jumpToWaiting']
  | ['setOverlay', Overlay | null]
  | ['setModal', Modal | null]
  | ['blurTarget']
  | ['goHome']
  | ['cycleAutonomy']
  | ['setCursor', number]
  | ['setActiveView', string]
  | ['focusComposer']
  | ['clearFilters']
  | ['popFilter']
  | ['cycleView', number]
  | ['openSession', string]
  | ['toggleArchive', string]
  | ['openLinear', string]
  | ['setEditing', string]
  | ['toggleInspector']
  /** The lock's notice in place of replacing or closing the locked modal. */
  | ['lockedNotice'];

export interface KeyDecision {
  /** A row matched: nothing after the shell sees the key. */
  handled: boolean;
  /** Cancel the browser's default action for the key. */
  suppress: boolean;
  commands: ShellCommand[];
  /** What becomes of the pending g. */
  pendingG: 'keep' | 'set' | 'clear';
}

const left = (pendingG: KeyDecision['pendingG'] = 'keep'): KeyDecision => ({
  handled: false,
  suppress: false,
  commands: [],
  pendingG,
});

const acts = (
  commands: ShellCommand[],
  suppress = false,
  pendingG: KeyDecision['pendingG'] = 'keep',
): KeyDecision => ({ handled: true, suppress, commands, pendingG });

const isKey = (press: KeyPress, ...keys: string[]) => keys.includes(press.key);

/** Replaces the open modal, unless it is locked. */
function openModal(scene: KeyScene, modal: Modal): ShellCommand {
  return scene.locked ? ['lockedNotice'] : ['setModal', modal];
}

function escape(press: KeyPress, scene: KeyScene): ShellCommand[] {
  if (scene.overlay !== null) return [['setOverlay', null]];
  if (scene.modal !== null) return [scene.locked ? ['lockedNotice'] : ['setModal', null]];
  if (press.typing) return [['blurTarget']];
  if (scene.screen === 'session') return [['goHome']];
  return [];
}

/** Rows 1 to 5: they act everywhere, in text fields, modals and the overlay too. */
function alwaysRows(press: KeyPress, scene: KeyScene): KeyDecision | null {
  if (press.plat && isKey(press, 'u', 'U')) {
    return acts([scene.locked ? ['lockedNotice'] : ['jumpToWaiting']], true);
  }
  if (press.key === 'Escape') return acts(escape(press, scene));
  if (press.ctrl && press.alt && (isKey(press, 'a', 'A') || press.code === 'KeyA')) {
    return acts([['cycleAutonomy']], true);
  }
  if (press.plat && isKey(press, 'k', 'K')) {
    if (scene.modal === 'palette') return acts([['setModal', null]], true);
    return acts([openModal(scene, { kind: 'palette' })], true);
  }
  if (press.plat && isKey(press, 'l', 'L')) {
    return acts([openModal(scene, { kind: 'palette', query: LINEAR_PALETTE_QUERY })], true);
  }
  return null;
}

/** Gate 2 lets Alt through only for Alt+Shift+F and Alt+V. */
function stopsAtGate2(press: KeyPress, scene: KeyScene): boolean {
  if (scene.overlay !== null || press.meta || press.ctrl) return true;
  if (!press.alt) return false;
  return !((press.code === 'KeyF' && press.shift) || press.code === 'KeyV');
}

/** Rows 12 to 24, the home screen's own. */
function homeRows(press: KeyPress, scene: KeyScene, pendingG: KeyDecision['pendingG']): KeyDecision {
  const row = scene.highlighted;
  const onRow = (command: (row: HighlightedRow) => ShellCommand, suppress = false) =>
    acts(row === null ? [] : [command(row)], suppress, pendingG);

  if (press.code === 'KeyF') {
    if (press.alt && press.shift) return acts([['clearFilters']], true, pendingG);
    if (press.shift) return acts([['popFilter']], true, pendingG);
    return acts([['setModal', { kind: 'filter-picker' }]], true, pendingG);
  }
  if (press.code === 'KeyV' && press.alt) return acts([['setModal', { kind: 'view-editor' }]], true, pendingG);
  if (/^[1-9]$/.test(press.key)) {
    const viewId = scene.viewOrder[Number(press.key) - 1];
    return acts(viewId === undefined ? [] : [['setActiveView', viewId]], false, pendingG);
  }
  // j on an empty list keeps the cursor at 0 rather than moving it to -1.
  if (press.key === 'j') {
    return acts([['setCursor', Math.max(0, Math.min(scene.rowCount - 1, scene.cursor + 1))]], false, pendingG);
  }
  if (press.key === 'k') return acts([['setCursor', Math.max(0, scene.cursor - 1)]], false, pendingG);
  if (press.key === 'G') return acts([['setCursor', Math.max(0, scene.rowCount - 1)]], false, pendingG);
  if (press.key === 'Tab' || press.code === 'Tab') return acts([['cycleView', press.shift ? -1 : 1]], true, pendingG);
  if (press.key === 'Enter') return onRow((r) => ['openSession', r.id], true);
  if (isKey(press, 'e', 'E')) return onRow((r) => ['toggleArchive', r.id]);
  if (isKey(press, 'l', 'L')) return onRow((r) => ['openLinear', r.key]);
  if (press.key === 'R') return onRow((r) => ['setEditing', r.id]);
  if (press.key === 'V') return acts([['toggleInspector']], false, pendingG);
  if (isKey(press, 'x', 'X')) return onRow((r) => ['setModal', { kind: 'confirm-delete', id: r.id }]);
  // Plain v and every other key: the home screen's own handler may take it.
  return left(pendingG);
}

export function shellKeyMap(press: KeyPress, scene: KeyScene): KeyDecision {
  const always = alwaysRows(press, scene);
  if (always !== null) return always;

  // Gate 1: typing, renaming in place, or a modal.
  if (press.typing || scene.editing || scene.modal !== null) return left();

  if (press.key === '?') return acts([['setOverlay', scene.overlay === null ? 'shortcuts' : null]], true);

  if (stopsAtGate2(press, scene)) return left();

  const home = scene.screen === 'home';
  const gPending = scene.pendingGAge !== null && scene.pendingGAge < PENDING_G_MS;

  if (home && isKey(press, 'c', 'C')) return acts([['setModal', { kind: 'create' }]], true);
  if (press.key === 'g') {
    if (!gPending) return acts([], false, 'set');
    return acts(home ? [['setCursor', 0]] : [], false, 'clear');
  }
  if (gPending && isKey(press, 's', 'S')) {
    return acts([['goHome'], ['setActiveView', 'all']], false, 'clear');
  }
  if (gPending && isKey(press, 'e', 'E')) {
    return acts([['goHome'], ['setActiveView', 'archived']], false, 'clear');
  }

  // An old pending g is forgotten here; a young one survives any other key.
  const pendingG = scene.pendingGAge !== null && !gPending ? 'clear' : 'keep';

  if (!home) {
    if (press.key === 'Enter' && !press.onButton) return acts([['focusComposer']], true, pendingG);
    // The session screen's own keys come after the shell.
    return left(pendingG);
  }
  return homeRows(press, scene, pendingG);
}
