import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import { resetAppStore, useAppStore } from '../../store/app-store';
import { KeyDispatcher } from '../shell/key-dispatcher';
import { screenKeyHandlers, type ScreenKeyAction, type ScreenKeyScene } from './session-keys';

// The screen's keys as the window delivers them: through the shell's key
// dispatcher, which offers the screen layer what the shell leaves.
let dispatcher: KeyDispatcher;
let actions: ScreenKeyAction[];
let scene: ScreenKeyScene;
let composer: HTMLTextAreaElement;
let clock = 0;

beforeEach(() => {
  useAppStore.setState({ view: { kind: 'session', id: 's-1' } });
  dispatcher = new KeyDispatcher({ store: useAppStore, cycleAutonomy: () => {}, now: () => clock, userAgent: () => 'X11; Linux' });
  window.addEventListener('keydown', dispatcher.handleKey);
  actions = [];
  scene = { firstGateTool: null, canContinue: false };
  dispatcher.addLayer('screen', screenKeyHandlers(() => scene, (action) => actions.push(action)));
  composer = document.createElement('textarea');
  document.body.append(composer);
});

afterEach(() => {
  window.removeEventListener('keydown', dispatcher.handleKey);
  composer.remove();
  resetAppStore();
});

interface Chord {
  key: string;
  ctrl?: boolean;
  alt?: boolean;
  meta?: boolean;
  shift?: boolean;
  inComposer?: boolean;
}

function press({ key, ctrl = false, alt = false, meta = false, shift = false, inComposer = false }: Chord): KeyboardEvent {
  const event = new KeyboardEvent('keydown', {
    key,
    ctrlKey: ctrl,
    altKey: alt,
    metaKey: meta,
    shiftKey: shift,
    bubbles: true,
    cancelable: true,
  });
  (inComposer ? composer : document.body).dispatchEvent(event);
  return event;
}

const PLAN: ScreenKeyScene = { firstGateTool: 'ExitPlanMode', canContinue: false };
const BASH: ScreenKeyScene = { firstGateTool: 'Bash', canContinue: false };
const QUESTION: ScreenKeyScene = { firstGateTool: 'AskUserQuestion', canContinue: false };
const NONE: ScreenKeyScene = { firstGateTool: null, canContinue: false };
const ASLEEP: ScreenKeyScene = { firstGateTool: null, canContinue: true };

describe('the screen keys', () => {
  it.each<[string, ScreenKeyScene, Chord, ScreenKeyAction | null]>([
    ['plan exit: a approves all', PLAN, { key: 'a' }, 'approvePlanAll'],
    ['plan exit: A approves all', PLAN, { key: 'A', shift: true }, 'approvePlanAll'],
    ['plan exit: s approves safe', PLAN, { key: 's' }, 'approvePlanSafe'],
    ['plan exit: d denies', PLAN, { key: 'D', shift: true }, 'denyPlan'],
    ['plan exit: j still moves', PLAN, { key: 'j' }, 'next'],
    ['tool gate: a approves', BASH, { key: 'a' }, 'approveGate'],
    ['tool gate: d denies', BASH, { key: 'd' }, 'denyGate'],
    ['tool gate: s does nothing', BASH, { key: 's' }, null],
    ['tool gate: l still opens Linear', BASH, { key: 'l' }, 'openLinear'],
    ['question: a is left to the card', QUESTION, { key: 'a' }, null],
    ['question: d denies', QUESTION, { key: 'd' }, 'denyGate'],
    ['no gate: a continues a sleeping session', ASLEEP, { key: 'a' }, 'continue'],
    ['no gate: a without a continue button', NONE, { key: 'a' }, null],
    ['no gate: d does nothing', NONE, { key: 'd' }, null],
    ['k', NONE, { key: 'k' }, 'previous'],
    ['G', NONE, { key: 'G', shift: true }, 'toEnd'],
    ['u', NONE, { key: 'u' }, 'lastGate'],
    ['U', NONE, { key: 'U', shift: true }, 'lastGate'],
    ['@', NONE, { key: '@', shift: true }, 'mentionPrefix'],
    ['L', NONE, { key: 'L', shift: true }, 'openLinear'],
    ['J is not j', NONE, { key: 'J', shift: true }, null],
    ['Meta+ArrowDown', NONE, { key: 'ArrowDown', meta: true }, 'toEnd'],
    ['Meta+ArrowDown in the composer', NONE, { key: 'ArrowDown', meta: true, inComposer: true }, 'toEnd'],
    ['Ctrl+B', NONE, { key: 'b', ctrl: true }, 'togglePanel'],
    ['Ctrl+B in the composer', NONE, { key: 'B', ctrl: true, shift: true, inComposer: true }, 'togglePanel'],
    ['Ctrl+Meta+B is not Ctrl+B', NONE, { key: 'b', ctrl: true, meta: true }, null],
    ['Meta+X', NONE, { key: 'x', meta: true }, 'confirmStop'],
    ['Meta+X in the composer', NONE, { key: 'x', meta: true, inComposer: true }, null],
    ['plain x', NONE, { key: 'x' }, null],
  ])('%s', (_name, current, chord, expected) => {
    scene = current;
    const event = press(chord);
    expect(actions).toEqual(expected === null ? [] : [expected]);
    expect(event.defaultPrevented).toBe(expected !== null);
  });

  // Gate letters decide only as plain letters outside text fields.
  it.each<[string, ScreenKeyScene, Chord]>([
    ['Ctrl+a on a tool gate', BASH, { key: 'a', ctrl: true }],
    ['Alt+a on a tool gate', BASH, { key: 'a', alt: true }],
    ['Meta+a on a tool gate', BASH, { key: 'a', meta: true }],
    ['Ctrl+Alt+a on a plan exit (the autonomy cycle)', PLAN, { key: 'a', ctrl: true, alt: true }],
    ['Ctrl+s on a plan exit', PLAN, { key: 's', ctrl: true }],
    ['Alt+d on a plan exit', PLAN, { key: 'd', alt: true }],
    ['Meta+d on a tool gate', BASH, { key: 'd', meta: true }],
    ['a typed into the composer', BASH, { key: 'a', inComposer: true }],
    ['s typed into the composer', PLAN, { key: 's', inComposer: true }],
    ['Ctrl+Alt+a on a sleeping session', ASLEEP, { key: 'a', ctrl: true, alt: true }],
  ])('%s decides nothing', (_name, current, chord) => {
    scene = current;
    press(chord);
    expect(actions).toEqual([]);
  });

  it.each([
    ['a modal', () => useAppStore.setState({ modal: { kind: 'palette' } })],
    ['the overlay', () => useAppStore.setState({ overlay: 'shortcuts' })],
  ])('with %s open no key reaches the screen', (_name, open) => {
    open();
    for (const current of [PLAN, BASH]) {
      scene = current;
      for (const key of ['a', 's', 'd', 'j']) press({ key });
    }
    press({ key: 'b', ctrl: true });
    press({ key: 'ArrowDown', meta: true });
    press({ key: 'x', meta: true });
    expect(actions).toEqual([]);
  });

  it('g then s goes home instead of approving the plan in safe mode', () => {
    scene = PLAN;
    clock = 1000;
    press({ key: 'g' });
    clock = 1200;
    press({ key: 's' });
    expect(actions).toEqual([]);
    expect(useAppStore.getState().view).toEqual({ kind: 'home' });
  });

  it('an s long after a g approves in safe mode', () => {
    scene = PLAN;
    clock = 1000;
    press({ key: 'g' });
    clock = 2000;
    press({ key: 's' });
    expect(actions).toEqual(['approvePlanSafe']);
  });
});
