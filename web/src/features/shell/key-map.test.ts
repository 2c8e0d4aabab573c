// The window's key map as the operator meets it: each case sets the screen,
// the modal, the overlay, the key's target, a rename in place, the key with
// its code and modifiers and the age of a pending g, and lists what the key
// did: the store actions called, in order, and the keys the session screen
// and its question card were handed.

import { afterEach, describe, expect, it } from 'vitest';

import type { AppState, Modal, Overlay } from '../../store/app-state';
import { installFakeBackend, type FakeBackend } from '../../testing/fake-backend';
import { sessionRow } from '../../testing/session-rows';
import { APPLY_IN_PROGRESS_NOTICE, KeyDispatcher } from './key-dispatcher';

const LINUX = 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15';
const MAC = 'Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0) AppleWebKit/605.1.15';

type Call = [string, ...unknown[]];

interface Press {
  key: string;
  code?: string;
  /** "ctrl", "alt", "shift", "meta", joined by "+". */
  mods?: string;
  /** Milliseconds after the press before it. */
  after?: number;
}

interface Case {
  name: string;
  /** One key, or several in a row. */
  press: Press | Press[];
  screen?: 'home' | 'session';
  modal?: Modal;
  overlay?: Overlay;
  /** Where the key is typed: the page, a text field, a button. */
  target?: 'page' | 'field' | 'button';
  editing?: boolean;
  /** The open modal holds the modal lock. */
  locked?: boolean;
  mac?: boolean;
  rows?: number;
  cursor?: number;
  views?: string[];
  /** Store calls, effects and the keys handed to the screen and card layers. */
  calls: Call[];
  /** Whether the last key's default action was cancelled. */
  prevented?: boolean;
}

const ROW_KEYS = ['DRAVO-7', 'misc', 'DRAVO-9', 'DRAVO-10'];

const NOTICE: Call = ['pushToast', APPLY_IN_PROGRESS_NOTICE.title, APPLY_IN_PROGRESS_NOTICE.body];
const PALETTE: Modal = { kind: 'palette' };
const DELETE_CONFIRM: Modal = { kind: 'confirm-delete', id: 'r0' };
const LINEAR_DIALOG: Modal = { kind: 'linear', method: 'plan' };

const cases: Case[] = [
  // Row 1: the jump, everywhere.
  { name: 'Ctrl+U in a text field jumps', press: { key: 'u', mods: 'ctrl' }, target: 'field', calls: [['jumpToWaiting']], prevented: true },
  { name: 'Ctrl+Shift+U with a modal open jumps', press: { key: 'U', mods: 'ctrl+shift' }, modal: { kind: 'settings' }, calls: [['jumpToWaiting']] },
  { name: 'Ctrl+U with the overlay open jumps', press: { key: 'u', mods: 'ctrl' }, overlay: 'shortcuts', calls: [['jumpToWaiting']] },
  { name: 'macOS: Meta+U jumps', press: { key: 'u', mods: 'meta' }, mac: true, calls: [['jumpToWaiting']] },
  { name: 'macOS: Ctrl+U is no jump', press: { key: 'u', mods: 'ctrl' }, mac: true, calls: [] },

  // Row 2: Escape's order.
  { name: 'Escape closes the overlay before the modal', press: { key: 'Escape' }, overlay: 'shortcuts', modal: { kind: 'settings' }, calls: [['setOverlay', null]] },
  { name: 'Escape closes the modal', press: { key: 'Escape' }, modal: { kind: 'settings' }, target: 'field', calls: [['setModal', null]] },
  { name: 'Escape in a field of the home screen blurs it', press: { key: 'Escape' }, target: 'field', calls: [['blur']] },
  { name: 'Escape in the composer blurs it, it does not go home', press: { key: 'Escape' }, screen: 'session', target: 'field', calls: [['blur']] },
  { name: 'Escape on a session screen goes home', press: { key: 'Escape' }, screen: 'session', calls: [['goHome']] },
  { name: 'Escape on the home screen does nothing', press: { key: 'Escape' }, calls: [] },
  {
    name: 'three Escapes: overlay, modal, home',
    press: [{ key: 'Escape' }, { key: 'Escape' }, { key: 'Escape' }],
    screen: 'session',
    overlay: 'shortcuts',
    modal: { kind: 'settings' },
    calls: [['setOverlay', null], ['setModal', null], ['goHome']],
  },

  // Row 3: the autonomy cycle, Ctrl on every platform.
  { name: 'Ctrl+Alt+A cycles the autonomy', press: { key: 'a', code: 'KeyA', mods: 'ctrl+alt' }, calls: [['cycleAutonomy']], prevented: true },
  { name: 'Ctrl+Alt+A by its code alone (macOS)', press: { key: 'å', code: 'KeyA', mods: 'ctrl+alt' }, mac: true, calls: [['cycleAutonomy']] },
  { name: 'Ctrl+Alt+A behind the delete confirmation only cycles', press: { key: 'a', code: 'KeyA', mods: 'ctrl+alt' }, modal: DELETE_CONFIRM, calls: [['cycleAutonomy']] },
  { name: 'Ctrl+Alt+A on a session screen does not approve the gate', press: { key: 'a', code: 'KeyA', mods: 'ctrl+alt' }, screen: 'session', calls: [['cycleAutonomy']] },

  // Rows 4 and 5: the palette.
  { name: 'Ctrl+K opens the palette', press: { key: 'k', mods: 'ctrl' }, calls: [['setModal', PALETTE]], prevented: true },
  { name: 'Ctrl+K closes an open palette', press: { key: 'k', mods: 'ctrl' }, modal: PALETTE, calls: [['setModal', null]] },
  { name: 'Ctrl+K twice opens and closes it', press: [{ key: 'k', mods: 'ctrl' }, { key: 'K', mods: 'ctrl' }], calls: [['setModal', PALETTE], ['setModal', null]] },
  { name: 'Ctrl+K replaces the settings window', press: { key: 'k', mods: 'ctrl' }, modal: { kind: 'settings' }, calls: [['setModal', PALETTE]] },
  { name: 'Ctrl+L opens the palette on the methods', press: { key: 'l', mods: 'ctrl' }, target: 'field', calls: [['setModal', { kind: 'palette', query: 'Linear-метод' }]], prevented: true },
  { name: 'Ctrl+L on a session screen does not open the Linear link', press: { key: 'l', mods: 'ctrl' }, screen: 'session', calls: [['setModal', { kind: 'palette', query: 'Linear-метод' }]] },

  // Gate 1: typing, renaming, a modal.
  { name: '? in a text field is typed', press: { key: '?', mods: 'shift' }, target: 'field', calls: [], prevented: false },
  { name: 'j while a row is renamed does nothing', press: { key: 'j' }, editing: true, calls: [] },
  { name: 'x behind the delete confirmation does nothing', press: { key: 'x' }, modal: DELETE_CONFIRM, calls: [] },
  { name: '? behind a modal does nothing', press: { key: '?', mods: 'shift' }, modal: { kind: 'settings' }, calls: [] },

  // Row 6 and gate 2.
  { name: '? opens the overlay', press: { key: '?', mods: 'shift' }, calls: [['setOverlay', 'shortcuts']], prevented: true },
  { name: '? closes the overlay', press: { key: '?', mods: 'shift' }, overlay: 'shortcuts', calls: [['setOverlay', null]] },
  { name: 'j, k and c do nothing under the overlay', press: [{ key: 'j' }, { key: 'k' }, { key: 'c' }], overlay: 'shortcuts', calls: [] },
  { name: 'Ctrl+J does nothing', press: { key: 'j', mods: 'ctrl' }, calls: [] },
  { name: 'Alt+Shift+F clears every filter', press: { key: 'F', code: 'KeyF', mods: 'alt+shift' }, calls: [['clearFilters']], prevented: true },
  { name: 'Shift+F drops the last filter', press: { key: 'F', code: 'KeyF', mods: 'shift' }, calls: [['popFilter']] },
  { name: 'F opens the filter picker', press: { key: 'f', code: 'KeyF' }, calls: [['setModal', { kind: 'filter-picker' }]] },
  { name: 'Alt+F (no Shift) does nothing', press: { key: 'ƒ', code: 'KeyF', mods: 'alt' }, calls: [] },
  { name: 'Alt+V opens the view editor for a new view', press: { key: '√', code: 'KeyV', mods: 'alt' }, calls: [['setModal', { kind: 'view-editor' }]], prevented: true },
  { name: 'Alt+C does nothing', press: { key: 'ç', code: 'KeyC', mods: 'alt' }, calls: [] },

  // Rows 7 to 10 and the pending g.
  { name: 'C opens the wizard on the home screen', press: { key: 'c' }, calls: [['setModal', { kind: 'create' }]], prevented: true },
  { name: 'C on a session screen is left to the screen', press: { key: 'c' }, screen: 'session', calls: [] },
  { name: 'g g goes to the first row', press: [{ key: 'g' }, { key: 'g', after: 300 }], cursor: 2, calls: [['setCursor', 0]] },
  { name: 'g g on a session screen changes nothing', press: [{ key: 'g' }, { key: 'g', after: 300 }], screen: 'session', calls: [] },
  { name: 'g s within 600 ms goes to "All sessions"', press: [{ key: 'g' }, { key: 's', after: 599 }], screen: 'session', calls: [['goHome'], ['setActiveView', 'all']] },
  { name: 'g, 700 ms, s is no g s: the s reaches the screen', press: [{ key: 'g' }, { key: 's', after: 700 }], screen: 'session', calls: [['screen', 's']] },
  { name: 'g e within 600 ms goes to the archive', press: [{ key: 'g' }, { key: 'E', mods: 'shift', after: 100 }], calls: [['goHome'], ['setActiveView', 'archived']] },
  { name: 'g j s within 600 ms moves and then goes to "All sessions"', press: [{ key: 'g' }, { key: 'j', after: 200 }, { key: 's', after: 200 }], calls: [['setCursor', 1], ['goHome'], ['setActiveView', 'all']] },
  { name: 'g, 700 ms, e archives the highlighted row', press: [{ key: 'g' }, { key: 'e', after: 700 }], calls: [['toggleArchive', 'r0']] },
  { name: 'an old g is forgotten: g, 700 ms, j, s does not go home', press: [{ key: 'g' }, { key: 'j', after: 700 }, { key: 's', after: 10 }], calls: [['setCursor', 1]] },

  // Row 11 and the session screen's own keys.
  { name: 'Enter on a session screen focuses the composer', press: { key: 'Enter' }, screen: 'session', calls: [['focusComposer']], prevented: true },
  { name: 'Enter on a button of the session screen is left to it', press: { key: 'Enter' }, screen: 'session', target: 'button', calls: [] },
  { name: 'a on a session screen reaches the screen', press: { key: 'a' }, screen: 'session', calls: [['screen', 'a']], prevented: true },
  { name: 'a behind the delete confirmation does not reach the screen', press: { key: 'a' }, screen: 'session', modal: DELETE_CONFIRM, calls: [] },
  { name: 'd under the overlay does not reach the screen', press: { key: 'd' }, screen: 'session', overlay: 'shortcuts', calls: [] },
  { name: 'Alt+A does not reach the screen', press: { key: 'å', code: 'KeyA', mods: 'alt' }, screen: 'session', calls: [] },
  { name: 'Meta+A does not reach the screen', press: { key: 'a', code: 'KeyA', mods: 'meta' }, screen: 'session', calls: [] },
  { name: 'a in the composer does not reach the screen', press: { key: 'a' }, screen: 'session', target: 'field', calls: [] },
  { name: 'Ctrl+B in the composer reaches the screen', press: { key: 'b', mods: 'ctrl' }, screen: 'session', target: 'field', calls: [['screen+', 'b']], prevented: true },
  { name: 'Meta+ArrowDown reaches the screen', press: { key: 'ArrowDown', mods: 'meta' }, screen: 'session', calls: [['screen+', 'ArrowDown']] },
  { name: 'Ctrl+B behind a modal does not reach the screen', press: { key: 'b', mods: 'ctrl' }, screen: 'session', modal: { kind: 'settings' }, calls: [] },
  { name: 'a digit the screen leaves reaches the question card', press: { key: '2' }, screen: 'session', calls: [['card', '2']], prevented: true },

  // Rows 12 to 24, the home screen.
  { name: 'with three views, 1 selects "all"', press: { key: '1' }, views: ['v1', 'v2', 'v3'], calls: [['setActiveView', 'all']] },
  { name: 'with three views, 2 selects the first', press: { key: '2' }, views: ['v1', 'v2', 'v3'], calls: [['setActiveView', 'v1']] },
  { name: 'with three views, 4 selects the third', press: { key: '4' }, views: ['v1', 'v2', 'v3'], calls: [['setActiveView', 'v3']] },
  { name: 'with three views, 5 selects "archived"', press: { key: '5' }, views: ['v1', 'v2', 'v3'], calls: [['setActiveView', 'archived']] },
  { name: 'with three views, 6 to 9 do nothing', press: [{ key: '6' }, { key: '7' }, { key: '9' }], views: ['v1', 'v2', 'v3'], calls: [] },
  { name: 'j moves down', press: { key: 'j' }, rows: 3, cursor: 1, calls: [['setCursor', 2]] },
  { name: 'j stops at the last row', press: { key: 'j' }, rows: 3, cursor: 2, calls: [['setCursor', 2]] },
  { name: 'j on an empty list keeps the cursor at 0', press: { key: 'j' }, rows: 0, calls: [['setCursor', 0]] },
  { name: 'k stops at the first row', press: { key: 'k' }, rows: 3, cursor: 0, calls: [['setCursor', 0]] },
  { name: 'Shift+G goes to the last row', press: { key: 'G', mods: 'shift' }, rows: 3, calls: [['setCursor', 2]] },
  { name: 'J (Shift) is no j', press: { key: 'J', mods: 'shift' }, calls: [] },
  { name: 'Tab cycles forward', press: { key: 'Tab' }, calls: [['cycleView', 1]], prevented: true },
  { name: 'Shift+Tab cycles back', press: { key: 'Tab', mods: 'shift' }, calls: [['cycleView', -1]] },
  { name: 'Shift+Tab known only by its code (WebDriver) cycles back', press: { key: 'Unidentified', code: 'Tab', mods: 'shift' }, calls: [['cycleView', -1]] },
  { name: 'Enter opens the highlighted row', press: { key: 'Enter' }, cursor: 1, calls: [['openSession', 'r1']], prevented: true },
  { name: 'Enter on an empty list does nothing', press: { key: 'Enter' }, rows: 0, calls: [] },
  { name: 'e archives the highlighted row', press: { key: 'e' }, calls: [['toggleArchive', 'r0']] },
  { name: 'l opens the highlighted issue in Linear', press: { key: 'l' }, calls: [['openExternal', 'linear://dravo/issue/DRAVO-7']] },
  { name: 'l on a row whose key names nothing in Linear does nothing', press: { key: 'l' }, cursor: 1, calls: [] },
  { name: 'Shift+R renames the highlighted row', press: { key: 'R', mods: 'shift' }, cursor: 2, calls: [['setEditing', 'r2']] },
  { name: 'Shift+V toggles the inspector', press: { key: 'V', code: 'KeyV', mods: 'shift' }, calls: [['toggleInspector']] },
  { name: 'x asks to delete the highlighted row', press: { key: 'x' }, cursor: 1, calls: [['setModal', { kind: 'confirm-delete', id: 'r1' }]] },
  { name: 'plain v is left to the home screen', press: { key: 'v', code: 'KeyV' }, calls: [] },

  // The modal lock.
  { name: 'locked: Escape shows the notice', press: { key: 'Escape' }, modal: LINEAR_DIALOG, locked: true, calls: [NOTICE] },
  { name: 'locked: Ctrl+K shows the notice', press: { key: 'k', mods: 'ctrl' }, modal: LINEAR_DIALOG, locked: true, calls: [NOTICE] },
  { name: 'locked: Ctrl+L shows the notice', press: { key: 'l', mods: 'ctrl' }, modal: LINEAR_DIALOG, locked: true, calls: [NOTICE] },
  { name: 'locked: Ctrl+U shows the notice', press: { key: 'u', mods: 'ctrl' }, modal: LINEAR_DIALOG, locked: true, calls: [NOTICE] },
  { name: 'locked: Escape still closes the overlay above', press: { key: 'Escape' }, modal: LINEAR_DIALOG, overlay: 'shortcuts', locked: true, calls: [['setOverlay', null]] },
  { name: 'locked: Ctrl+Alt+A still cycles', press: { key: 'a', code: 'KeyA', mods: 'ctrl+alt' }, modal: LINEAR_DIALOG, locked: true, calls: [['cycleAutonomy']] },
];

/** The store as the dispatcher sees it; every action records its call. */
function recordingStore(c: Case, calls: Call[]) {
  const rowCount = c.rows ?? 3;
  const rows = Array.from({ length: rowCount }, (_, i) => sessionRow({ id: `r${i}`, key: ROW_KEYS[i] ?? '' }));
  const fields = {
    view: c.screen === 'session' ? { kind: 'session' as const, id: 'r0' } : { kind: 'home' as const },
    modal: c.modal ?? null,
    overlay: c.overlay ?? null,
    editingId: c.editing ? 'r0' : null,
    cursorIdx: c.cursor ?? 0,
  };
  const record =
    (name: string, change?: (...args: never[]) => void) =>
    (...args: unknown[]) => {
      calls.push([name, ...args]);
      (change as ((...a: unknown[]) => void) | undefined)?.(...args);
    };
  const state = {
    ...fields,
    displayRows: () => rows,
    viewOrder: () => ['all', ...(c.views ?? []), 'archived'],
    jumpToWaiting: record('jumpToWaiting'),
    setOverlay: record('setOverlay', (overlay: Overlay | null) => (state.overlay = overlay)),
    setModal: record('setModal', (modal: Modal | null) => (state.modal = modal)),
    goHome: record('goHome', () => (state.view = { kind: 'home' })),
    setCursor: record('setCursor', (index: number) => (state.cursorIdx = index)),
    setActiveView: record('setActiveView'),
    clearFilters: record('clearFilters'),
    popFilter: record('popFilter'),
    cycleView: record('cycleView'),
    openSession: record('openSession'),
    toggleArchive: (id: string) => {
      calls.push(['toggleArchive', id]);
      return Promise.resolve();
    },
    setEditing: record('setEditing'),
    toggleInspector: record('toggleInspector'),
    pushToast: record('pushToast'),
  };
  return { getState: () => state as unknown as AppState };
}

function keyEvent(press: Press): KeyboardEvent {
  const mods = new Set((press.mods ?? '').split('+'));
  return new KeyboardEvent('keydown', {
    key: press.key,
    code: press.code ?? '',
    ctrlKey: mods.has('ctrl'),
    altKey: mods.has('alt'),
    shiftKey: mods.has('shift'),
    metaKey: mods.has('meta'),
    bubbles: true,
    cancelable: true,
  });
}

let backend: FakeBackend | null = null;
let removers: (() => void)[] = [];

afterEach(() => {
  removers.splice(0).forEach((remove) => remove());
  backend?.uninstall();
  backend = null;
  document.body.innerHTML = '';
});

async function run(c: Case): Promise<{ calls: Call[]; prevented: boolean }> {
  const calls: Call[] = [];
  backend = installFakeBackend();
  backend.handle('open_external', (args) => {
    calls.push(['openExternal', args.url]);
    return null;
  });
  document.body.innerHTML = `<input id="field"><button id="button">b</button><textarea data-composer=""></textarea>`;
  const target = c.target === 'field' || c.target === 'button' ? document.getElementById(c.target) : document.body;
  target?.focus();

  let now = 1_000_000;
  const dispatcher = new KeyDispatcher({
    store: recordingStore(c, calls),
    cycleAutonomy: () => calls.push(['cycleAutonomy']),
    now: () => now,
    userAgent: () => (c.mac ? MAC : LINUX),
  });
  if (c.locked) removers.push(dispatcher.holdModalLock());
  if (c.screen === 'session') {
    // The session screen claims its gate, movement and panel keys, the
    // question card the option digits.
    removers.push(
      dispatcher.addLayer('screen', {
        combo: (e) =>
          (e.ctrlKey && e.key === 'b') || (e.metaKey && e.key === 'ArrowDown') ? !!calls.push(['screen+', e.key]) : false,
        plain: (e) => (/^[adsjkl]$/.test(e.key) ? !!calls.push(['screen', e.key]) : false),
      }),
      dispatcher.addLayer('card', { plain: (e) => (/^[1-9]$/.test(e.key) ? !!calls.push(['card', e.key]) : false) }),
    );
  }
  window.addEventListener('keydown', dispatcher.handleKey);
  removers.push(() => window.removeEventListener('keydown', dispatcher.handleKey));

  let prevented = false;
  for (const press of Array.isArray(c.press) ? c.press : [c.press]) {
    now += press.after ?? 0;
    const before = document.activeElement;
    const event = keyEvent(press);
    (document.activeElement ?? document.body).dispatchEvent(event);
    prevented = event.defaultPrevented;
    const composer = document.querySelector('[data-composer]');
    if (document.activeElement === composer && before !== composer) calls.push(['focusComposer']);
    else if (before !== document.body && document.activeElement === document.body) calls.push(['blur']);
  }
  await Promise.resolve();
  await new Promise((resolve) => setTimeout(resolve, 0));
  return { calls, prevented };
}

describe('the window key map', () => {
  it.each(cases)('$name', async (c) => {
    const { calls, prevented } = await run(c);
    expect(calls).toEqual(c.calls);
    if (c.prevented !== undefined) expect(prevented).toBe(c.prevented);
  });
});

describe('the dispatcher', () => {
  it('forgets a removed layer and a released lock', async () => {
    const calls: Call[] = [];
    const dispatcher = new KeyDispatcher({
      store: recordingStore({ name: '', press: [], screen: 'session', modal: LINEAR_DIALOG, calls: [] }, calls),
      cycleAutonomy: () => {},
      userAgent: () => LINUX,
    });
    const release = dispatcher.holdModalLock();
    expect(dispatcher.modalLocked).toBe(true);
    release();
    expect(dispatcher.modalLocked).toBe(false);
    dispatcher.handleKey(keyEvent({ key: 'Escape' }));
    expect(calls).toEqual([['setModal', null]]);

    const remove = dispatcher.addLayer('screen', { plain: () => !!calls.push(['screen']) });
    remove();
    dispatcher.handleKey(keyEvent({ key: 'a' }));
    expect(calls).toEqual([['setModal', null]]);
  });
});
