import { describe, expect, it, vi } from 'vitest';

import { STREAM_EVENT } from '../lib/events';
import { deferred, settle, store, useStoreHarness } from '../testing/store-harness';
import { assistant, text } from '../testing/stream-records';
import type { StreamEventRecord } from '../types/records';
import { FIRST_PAGE } from './live-slice';

const backend = useStoreHarness();

const record = (seq: number, session_key = 's-1') =>
  ({ seq, session_key, event: assistant(text(`шаг ${seq}`)) }) as StreamEventRecord;
const range = (from: number, to: number) => Array.from({ length: to - from + 1 }, (_v, i) => record(from + i));
const seqs = () => store().feeds['s-1']?.map((r) => r.seq);
const limits = () => backend().callsOf('session_events').map((call) => call.args.limit);
/** Runs the animation frame and the timer after it. */
const paint = () => vi.advanceTimersByTimeAsync(50);

/** A backend whose newest page answers at once and whose whole history waits for the test. */
function historyInTwoSteps(page: StreamEventRecord[]) {
  const whole = deferred<StreamEventRecord[]>();
  backend().handle('session_events', ({ limit }) => (limit === FIRST_PAGE ? page : whole.promise));
  return whole;
}

describe('loadFeed of a long history', () => {
  it('shows the newest page, then after the paint the whole history, keeping every live event once', async () => {
    await store().init();
    await settle();
    const whole = historyInTwoSteps(range(501, 1000));
    const loading = store().loadFeed('s-1');
    await settle();
    expect(seqs()).toEqual(range(501, 1000).map((r) => r.seq));
    expect(store().hydratedSeq['s-1']).toBe(1000);
    // The whole history is asked only once the page has been painted.
    backend().emit(STREAM_EVENT, record(1001));
    expect(limits()).toEqual([FIRST_PAGE]);
    await paint();
    expect(limits()).toEqual([FIRST_PAGE, undefined]);
    expect(seqs()?.at(-1)).toBe(1001);
    // Between the two steps: one event already in the stored history, one not.
    backend().emit(STREAM_EVENT, record(1002, 's-1:web'));
    whole.resolve(range(1, 1001));
    await loading;
    expect(seqs()).toEqual(range(1, 1002).map((r) => r.seq));
    expect(store().hydratedSeq['s-1']).toBe(1001);
    backend().emit(STREAM_EVENT, record(1003));
    expect(seqs()?.slice(-3)).toEqual([1001, 1002, 1003]);
  });

  it.each([
    ['a short history', range(1, 3), [FIRST_PAGE]],
    ['a history of exactly one page', range(1, FIRST_PAGE), [FIRST_PAGE, undefined]],
  ])('%s: asks %j', async (_name, history, asked) => {
    backend().answer('session_events', history);
    const loading = store().loadFeed('s-1');
    await paint();
    await loading;
    expect(limits()).toEqual(asked);
    expect(seqs()).toEqual(history.map((r) => r.seq));
  });

  it('keeps the shown page when the whole history fails', async () => {
    let calls = 0;
    backend().handle('session_events', () => {
      calls += 1;
      if (calls === 1) return range(1, FIRST_PAGE);
      throw new Error('database is locked');
    });
    const loading = store().loadFeed('s-1');
    await paint();
    await loading;
    expect(calls).toBe(2);
    expect(seqs()).toHaveLength(FIRST_PAGE);
  });

  it('a held feed shows at once and is read afresh after the paint; an unchanged one keeps its array', async () => {
    backend().answer('session_events', range(1, 3));
    await store().loadFeed('s-1');
    const held = store().feeds['s-1'];
    const again = store().loadFeed('s-1');
    await settle();
    expect(limits()).toEqual([FIRST_PAGE]);
    await paint();
    await again;
    expect(limits()).toEqual([FIRST_PAGE, undefined]);
    expect(store().feeds['s-1']).toBe(held);

    backend().answer('session_events', range(1, 4));
    const grown = store().loadFeed('s-1');
    await paint();
    await grown;
    expect(seqs()).toEqual([1, 2, 3, 4]);
  });

  it('a newer load of the same session wins over an older one still on its way', async () => {
    const first = historyInTwoSteps(range(501, 1000));
    const older = store().loadFeed('s-1');
    await paint();
    // The older load waits for its whole history; a reopen reads afresh.
    backend().answer('session_events', range(1, 1000));
    const newer = store().loadFeed('s-1');
    await paint();
    await newer;
    first.resolve(range(1, 600));
    await older;
    expect(seqs()).toEqual(range(1, 1000).map((r) => r.seq));
  });
});
