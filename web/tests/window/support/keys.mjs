// Key chords for WebDriver actions: "Control+Shift+k", "Escape", "?".
import webdriver from 'selenium-webdriver';

const { Key } = webdriver;

const NAMED = {
  Control: Key.CONTROL,
  Ctrl: Key.CONTROL,
  Alt: Key.ALT,
  Shift: Key.SHIFT,
  Meta: Key.META,
  Enter: Key.ENTER,
  Escape: Key.ESCAPE,
  Esc: Key.ESCAPE,
  Tab: Key.TAB,
  Backspace: Key.BACK_SPACE,
  Delete: Key.DELETE,
  Space: Key.SPACE,
  ArrowUp: Key.ARROW_UP,
  ArrowDown: Key.ARROW_DOWN,
  ArrowLeft: Key.ARROW_LEFT,
  ArrowRight: Key.ARROW_RIGHT,
  Home: Key.HOME,
  End: Key.END,
  PageUp: Key.PAGE_UP,
  PageDown: Key.PAGE_DOWN,
  ...Object.fromEntries(Array.from({ length: 12 }, (_, i) => [`F${i + 1}`, Key[`F${i + 1}`]])),
};

const MODIFIERS = new Set([Key.CONTROL, Key.ALT, Key.SHIFT, Key.META]);

function keyOf(name) {
  if (name in NAMED) return NAMED[name];
  if ([...name].length === 1) return name;
  const names = Object.keys(NAMED).join(', ');
  throw new Error(`unknown key "${name}" (use a single character or one of ${names})`);
}

/**
 * The WebDriver keys of a chord: modifiers first, then one key. "+" alone and
 * a trailing "++" mean the plus key itself.
 */
export function parseChord(chord) {
  let parts = chord.split('+');
  if (chord === '+') parts = ['+'];
  else if (chord.endsWith('++')) parts = [...chord.slice(0, -2).split('+'), '+'];
  const keys = parts.map(keyOf);
  const modifiers = keys.slice(0, -1);
  const key = keys[keys.length - 1];
  for (const modifier of modifiers) {
    if (!MODIFIERS.has(modifier)) {
      throw new Error(`"${chord}": only Control, Alt, Shift and Meta go before "+"`);
    }
  }
  return { modifiers, key };
}

/** Adds one chord to a selenium actions sequence: modifiers down, key, modifiers up. */
export function addChord(actions, chord) {
  const { modifiers, key } = parseChord(chord);
  for (const modifier of modifiers) actions.keyDown(modifier);
  actions.keyDown(key).keyUp(key);
  for (const modifier of [...modifiers].reverse()) actions.keyUp(modifier);
  return actions;
}
