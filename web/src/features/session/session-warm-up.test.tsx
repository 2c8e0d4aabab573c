import { act, render } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';

import { useAppStore } from '../../store/app-store';
import { useStoreHarness } from '../../testing/store-harness';
import { SessionWarmUp, WARM_UP_DELAY_MS } from './session-warm-up';

useStoreHarness();

const hidden = () => document.querySelector('.screen-warm-up');
const advance = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));

describe('SessionWarmUp', () => {
  it('draws the hidden screen once, a moment after the start, and drops it once painted', async () => {
    render(<SessionWarmUp />);
    await advance(WARM_UP_DELAY_MS - 10);
    expect(hidden()).toBeNull();
    await advance(10);
    const drawn = hidden();
    expect(drawn?.getAttribute('aria-hidden')).toBe('true');
    expect(drawn?.querySelectorAll('.stream .feed-row').length).toBeGreaterThan(5);
    expect(drawn?.querySelector('.chat-head')).not.toBeNull();
    // Nothing takes the focus from the home screen.
    expect(drawn?.contains(document.activeElement)).toBe(false);
    await advance(50);
    expect(hidden()).toBeNull();
    await advance(10 * WARM_UP_DELAY_MS);
    expect(hidden()).toBeNull();
  });

  it.each([
    ['opened before the moment came', 500],
    ['opened while it is drawn', WARM_UP_DELAY_MS],
  ])('is left out for a session %s', async (_name, at) => {
    render(<SessionWarmUp />);
    await advance(at);
    act(() => useAppStore.setState({ view: { kind: 'session', id: 's-1' } }));
    expect(hidden()).toBeNull();
    await advance(WARM_UP_DELAY_MS);
    act(() => useAppStore.setState({ view: { kind: 'home' } }));
    await advance(10 * WARM_UP_DELAY_MS);
    expect(hidden()).toBeNull();
  });
});
