import { describe, expect, it, vi } from 'vitest';

import { STREAM_EVENT, onStreamEvent } from '../lib/events';
import { deferred, settle, store, useStoreHarness } from '../testing/store-harness';
import { assistant, text } from '../testing/stream-records';
import type { StreamEventRecord } from '../types/records';
import { useAppStore } from './app-store';
import { LOOSE_FEED_RECORDS } from './feed-records';
import { FIRST_PAGE } from './live-slice';

const backend = useStoreHarness();

const SESSIONS = ['s-1', 's-2', 's-3', 's-4', 's-5'];
const record = (seq: number, session_key: string) =>
  ({ seq, session_key, event: assistant(text(`строка ${seq}`)) }) as StreamEventRecord;
const seqs = (id: string) => store().feeds[id]?.map((r) => r.seq);
/** Runs the animation frame and the timer after it. */
const paint = () => vi.advanceTimersByTimeAsync(50);
const ascendingOnce = (values: readonly number[] | undefined) =>
  values !== undefined && values.every((value, i) => i === 0 || (values[i - 1] as number) < value);

/** Hands the page one delivered batch of stream events, as the backend does. */
function deliverBatch(records: readonly StreamEventRecord[]): void {
  window.__kelmIpc?.deliverBatch(JSON.stringify(records.map((payload) => ({ event: STREAM_EVENT, payload }))));
}

/** Batches as a flood brings them: the sessions' lines interleaved, seqs rising. */
function floodBatches(from: number, batches: number, size: number): StreamEventRecord[][] {
  const out: StreamEventRecord[][] = [];
  let seq = from;
  for (let b = 0; b < batches; b += 1) {
    const batch: StreamEventRecord[] = [];
    for (let i = 0; i < size; i += 1, seq += 1) batch.push(record(seq, SESSIONS[seq % SESSIONS.length] as string));
    out.push(batch);
  }
  return out;
}

describe('a flood of batches', () => {
  it('keeps every record of a loaded session and of the method dialog\'s, only the newest of the others, one update per batch', async () => {
    await store().init();
    backend().answer('session_events', [record(1, 's-1')]);
    await store().loadFeed('s-1');
    store().setMethodKey('s-2');
    let updates = 0;
    const stop = useAppStore.subscribe(() => (updates += 1));
    const batches = floodBatches(2, 30, 1000);
    for (const batch of batches) deliverBatch(batch);
    stop();
    expect(updates).toBe(batches.length);
    const sent = batches.flat();
    const ofSession = (id: string) => sent.filter((r) => r.session_key === id).map((r) => r.seq);
    expect(seqs('s-1')).toEqual([1, ...ofSession('s-1')]);
    expect(seqs('s-2')).toEqual(ofSession('s-2'));
    for (const id of SESSIONS.slice(2)) {
      const kept = seqs(id);
      expect(kept?.length).toBeGreaterThanOrEqual(LOOSE_FEED_RECORDS);
      expect(kept?.length).toBeLessThanOrEqual(2 * LOOSE_FEED_RECORDS);
      expect(kept).toEqual(ofSession(id).slice(-(kept?.length ?? 0)));
    }
  });

  it('files records out of order and twice, within a batch and across batches, ascending and once', async () => {
    await store().init();
    backend().answer('session_events', []);
    await store().loadFeed('s-1');
    const batch = (list: number[]) => deliverBatch(list.map((seq) => record(seq, seq % 2 === 0 ? 's-1' : 's-1:web')));
    batch([10, 12, 11, 12, 14]);
    batch([13, 10, 15]);
    batch([9, 15, 16]);
    expect(seqs('s-1')).toEqual([9, 10, 11, 12, 13, 14, 15, 16]);
    // A loose feed, cut back or not, holds each seq once, ascending.
    deliverBatch([...floodBatches(100, 1, 3 * LOOSE_FEED_RECORDS)[0]!].reverse());
    deliverBatch(floodBatches(100, 1, 3 * LOOSE_FEED_RECORDS)[0]!);
    expect(ascendingOnce(seqs('s-2'))).toBe(true);
  });

  it('still calls the per-event listeners with every record in order', async () => {
    await store().init();
    const heard: number[] = [];
    const stop = await onStreamEvent((r) => heard.push(r.seq));
    const batches = floodBatches(1, 5, 500);
    for (const batch of batches) deliverBatch(batch);
    stop();
    expect(heard).toEqual(batches.flat().map((r) => r.seq));
  });
});

describe('a loaded feed and the flood', () => {
  it('a load racing with batches ends with the whole history and every live record once', async () => {
    await store().init();
    // Live records of a session no screen holds yet: a loose feed.
    for (const batch of floodBatches(1, 3, 1000)) deliverBatch(batch);
    const newest = deferred<StreamEventRecord[]>();
    const whole = deferred<StreamEventRecord[]>();
    backend().handle('session_events', ({ limit }) => (limit === FIRST_PAGE ? newest.promise : whole.promise));
    const loading = store().loadFeed('s-1');
    await settle();
    // Stored while the newest page travels, and again while the whole history does.
    const during = floodBatches(3001, 2, 1000);
    deliverBatch(during[0]!);
    const stored = (to: number) =>
      Array.from({ length: to }, (_v, i) => record(i + 1, SESSIONS[(i + 1) % SESSIONS.length] as string)).filter(
        (r) => r.session_key === 's-1',
      );
    newest.resolve(stored(4000).slice(-FIRST_PAGE));
    await settle();
    expect(store().hydratedSeq['s-1']).toBeDefined();
    deliverBatch(during[1]!);
    await paint();
    whole.resolve(stored(4500));
    await loading;
    const expected = stored(5000).map((r) => r.seq);
    expect(seqs('s-1')).toEqual(expected);
    // Held now: nothing is cut back any more.
    for (const batch of floodBatches(5001, 3, 1000)) deliverBatch(batch);
    expect(seqs('s-1')?.length).toBe(expected.length + 600);
  });

  it('a feed dropped and loaded again holds the history once more and grows from there', async () => {
    await store().init();
    backend().answer('session_events', [record(1, 's-1'), record(6, 's-1')]);
    await store().loadFeed('s-1');
    deliverBatch(floodBatches(7, 1, 10)[0]!);
    store().dropFeed('s-1');
    expect(store().feeds['s-1']).toBeUndefined();
    // Dropped, its records are loose again: only the newest are kept.
    deliverBatch(floodBatches(17, 1, 3 * SESSIONS.length * LOOSE_FEED_RECORDS)[0]!);
    expect(seqs('s-1')?.length).toBeLessThanOrEqual(2 * LOOSE_FEED_RECORDS);
    const last = 16 + 3 * SESSIONS.length * LOOSE_FEED_RECORDS;
    const history = Array.from({ length: last }, (_v, i) => record(i + 1, SESSIONS[(i + 1) % SESSIONS.length] as string));
    backend().answer('session_events', history.filter((r) => r.session_key === 's-1'));
    const loading = store().loadFeed('s-1');
    await paint();
    await loading;
    expect(seqs('s-1')).toEqual(history.filter((r) => r.session_key === 's-1').map((r) => r.seq));
    deliverBatch([record(last + 5, 's-1')]);
    expect(seqs('s-1')?.at(-1)).toBe(last + 5);
  });
});
