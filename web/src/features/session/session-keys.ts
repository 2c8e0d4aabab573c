// The session screen's own keys, in their order. The shell's key dispatcher
// offers the screen every key it leaves: `combo` sees keys with modifiers and
// in text fields too, `plain` only keys without Ctrl, Alt and Meta outside
// text fields while no modal or overlay is open, so a gate is never decided by
// a letter typed with a modifier, into the composer or behind a modal.

import { isTypingTarget } from '../../app/platform';
import type { KeyLayerHandlers } from '../shell/key-dispatcher';

export type ScreenKeyAction =
  | 'toEnd'
  | 'togglePanel'
  | 'confirmStop'
  | 'approvePlanAll'
  | 'approvePlanSafe'
  | 'denyPlan'
  | 'approveGate'
  | 'denyGate'
  | 'continue'
  | 'openLinear'
  | 'next'
  | 'previous'
  | 'lastGate'
  | 'mentionPrefix';

/** The screen as a key finds it. */
export interface ScreenKeyScene {
  /** The tool of the first undecided gate, null when none waits. */
  firstGateTool: string | null;
  /** Asleep with a continue button. */
  canContinue: boolean;
}

export interface ScreenKeyPress {
  key: string;
  ctrl: boolean;
  meta: boolean;
}

const is = (key: string, ...keys: string[]) => keys.includes(key);

/** Steps 1 to 3: with modifiers; the first two also while typing. */
export function comboKeyAction(press: ScreenKeyPress, typing: boolean): ScreenKeyAction | null {
  if (press.meta && press.key === 'ArrowDown') return 'toEnd';
  if (press.ctrl && !press.meta && is(press.key, 'b', 'B')) return 'togglePanel';
  if (!typing && press.meta && is(press.key, 'x', 'X')) return 'confirmStop';
  return null;
}

function gateKeyAction(key: string, tool: string): ScreenKeyAction | null {
  if (tool === 'ExitPlanMode') {
    if (is(key, 'a', 'A')) return 'approvePlanAll';
    if (is(key, 's', 'S')) return 'approvePlanSafe';
    if (is(key, 'd', 'D')) return 'denyPlan';
    return null;
  }
  // A question is approved by answering it: its a goes on to the question
  // card's own keys, which submit the answers.
  if (is(key, 'a', 'A')) return tool === 'AskUserQuestion' ? null : 'approveGate';
  if (is(key, 'd', 'D')) return 'denyGate';
  return null;
}

/** Steps 4 to 9: plain keys outside text fields. */
export function plainKeyAction(key: string, scene: ScreenKeyScene): ScreenKeyAction | null {
  if (scene.firstGateTool !== null) {
    const gate = gateKeyAction(key, scene.firstGateTool);
    if (gate !== null) return gate;
  } else if (is(key, 'a', 'A')) {
    return scene.canContinue ? 'continue' : null;
  }
  if (is(key, 'l', 'L')) return 'openLinear';
  if (key === 'j') return 'next';
  if (key === 'k') return 'previous';
  if (key === 'G') return 'toEnd';
  if (is(key, 'u', 'U')) return 'lastGate';
  if (key === '@') return 'mentionPrefix';
  return null;
}

/**
 * The screen's handlers for the dispatcher's "screen" layer. `run` carries an
 * action out; the key is handled (its default prevented) whenever an action
 * matched, also when it finds nothing to do (l without a Linear link).
 */
export function screenKeyHandlers(
  scene: () => ScreenKeyScene,
  run: (action: ScreenKeyAction) => void,
): KeyLayerHandlers {
  const act = (action: ScreenKeyAction | null) => {
    if (action === null) return false;
    run(action);
    return true;
  };
  return {
    combo: (event) =>
      act(comboKeyAction({ key: event.key, ctrl: event.ctrlKey, meta: event.metaKey }, isTypingTarget(event.target))),
    plain: (event) => act(plainKeyAction(event.key, scene())),
  };
}
