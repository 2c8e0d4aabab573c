// Rendering the home screen and its modals against the store harness.

import { cleanup, render } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import type { ReactElement } from 'react';
import { afterEach, vi } from 'vitest';

import { KeyDispatcher } from '../features/shell/key-dispatcher';
import { ShellKeysContext } from '../features/shell/shell-keys-context';
import { useAppStore } from '../store/app-store';
import type { AppFields } from '../store/app-state';
import type { FilterClause } from '../features/session-table/filters';
import type { ViewDef } from '../types/records';

const listeners: (() => void)[] = [];

afterEach(() => {
  cleanup();
  listeners.splice(0).forEach((remove) => remove());
});

// Testing Library waits one timer turn after each user action, and moves fake
// timers on only when it finds Jest's: the store harness fakes them with
// Vitest, so it is shown where to find them.
Object.assign(globalThis, { jest: { advanceTimersByTime: (ms: number) => vi.advanceTimersByTime(ms) } });

/**
 * Renders `ui` below the shell's key dispatcher, listening on the window as
 * in the App, so that the screen's keys come through it.
 */
export function renderWithUser(ui: ReactElement) {
  const user = userEvent.setup({ delay: null });
  const keys = new KeyDispatcher({ store: useAppStore, cycleAutonomy: () => {} });
  window.addEventListener('keydown', keys.handleKey);
  listeners.push(() => window.removeEventListener('keydown', keys.handleKey));
  const wrap = (element: ReactElement) => <ShellKeysContext value={keys}>{element}</ShellKeysContext>;
  const view = render(wrap(ui));
  return { user, ...view, rerender: (next: ReactElement) => view.rerender(wrap(next)) };
}

export const given = (fields: Partial<AppFields>) => useAppStore.setState(fields);

export const savedView = (id: string, name: string, clauses: FilterClause[] = [], position = 1): ViewDef => ({
  id,
  name,
  description: '',
  filters: JSON.stringify(clauses),
  position,
});

export const clause = (prop: string, op: string, ...values: string[]): FilterClause => ({ prop, op, values });

/** A pointer event as the page's drag handlers read it (jsdom has no PointerEvent). */
export function pointer(
  target: EventTarget,
  type: 'pointerdown' | 'pointermove' | 'pointerup',
  at: { x?: number; y?: number } = {},
) {
  const init = { bubbles: true, cancelable: true, button: 0, clientX: at.x ?? 0, clientY: at.y ?? 0 };
  target.dispatchEvent(new MouseEvent(type, init));
}
