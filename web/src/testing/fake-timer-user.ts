// user-event under the fake clock of the store harness. Testing Library waits
// one timer tick after every user action and advances that tick only through
// a global `jest`; without one the tick never comes under fake timers and
// every action hangs. This hands it vitest's clock for the test.

import userEvent from '@testing-library/user-event';
import { afterEach, vi } from 'vitest';

export function useFakeTimerUser(): () => ReturnType<typeof userEvent.setup> {
  let user: ReturnType<typeof userEvent.setup> | null = null;
  afterEach(() => {
    vi.unstubAllGlobals();
    user = null;
  });
  return () => {
    if (user === null) {
      vi.stubGlobal('jest', { advanceTimersByTime: (ms: number) => vi.advanceTimersByTime(ms) });
      user = userEvent.setup({ advanceTimers: (ms) => vi.advanceTimersByTime(ms) });
    }
    return user;
  };
}
