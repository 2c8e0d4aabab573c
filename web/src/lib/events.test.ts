import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { installFakeBackend, type FakeBackend } from '../testing/fake-backend';
import type { Snapshot, StreamEventRecord } from '../types/records';
import { deliver, deliverBatch, listen } from './bridge';
import { JUMP_WAITING_EVENT, onSnapshot, onStreamEvent, onStreamEvents, SNAPSHOT_EVENT, STREAM_EVENT } from './events';

const snapshot: Snapshot = {
  run_id: 'desktop',
  seq: 3,
  sessions: [],
  pending: [{ request_id: 'r1', session_key: 's-1', prompt: 'Вопрос: куда?', seq: 2 }],
  waiting: 0,
  credit: { used: 10, total: 1000, limited: false, limited_until: null, reset_hint: null },
};
const record: StreamEventRecord = {
  seq: 11,
  session_key: 's-1:web',
  event: { kind: 'wave', text: 'Волна 1 · нет блокеров — web' },
};

let backend: FakeBackend;
const removers: (() => void)[] = [];

beforeEach(() => {
  backend = installFakeBackend();
});

afterEach(() => {
  removers.splice(0).forEach((remove) => remove());
  backend.uninstall();
});

async function subscribe(subscription: Promise<() => void>) {
  const remove = await subscription;
  removers.push(remove);
  return remove;
}

describe('event subscriptions', () => {
  it('installs the delivery functions on the page', () => {
    expect(typeof window.__kelmIpc?.deliver).toBe('function');
    expect(typeof window.__kelmIpc?.deliverBatch).toBe('function');
  });

  it('onSnapshot and onStreamEvent get the payload alone, each of its own event', async () => {
    const snapshots: Snapshot[] = [];
    const records: StreamEventRecord[] = [];
    await subscribe(onSnapshot((s) => snapshots.push(s)));
    await subscribe(onStreamEvent((r) => records.push(r)));

    backend.emit(SNAPSHOT_EVENT, snapshot);
    backend.emit(STREAM_EVENT, record);
    backend.emit('kelm://other', { seq: 1 });

    expect(snapshots).toStrictEqual([snapshot]);
    expect(records).toStrictEqual([record]);
    expect(backend.calls).toEqual([]);
  });

  it('accepts the event as an object as well as JSON text', async () => {
    const seen: unknown[] = [];
    await subscribe(onSnapshot((s) => seen.push(s.seq)));
    deliver({ event: SNAPSHOT_EVENT, payload: { ...snapshot, seq: 4 } });
    deliver(JSON.stringify({ event: SNAPSHOT_EVENT, payload: { ...snapshot, seq: 5 } }));
    expect(seen).toEqual([4, 5]);
  });

  it('gives null to listeners of an event without payload', async () => {
    const jump = vi.fn();
    await subscribe(listen(JUMP_WAITING_EVENT, jump));
    deliver(JSON.stringify({ event: JUMP_WAITING_EVENT }));
    expect(jump).toHaveBeenCalledExactlyOnceWith(null);
  });

  it('the remover ends only its own subscription', async () => {
    const first = vi.fn();
    const second = vi.fn();
    const removeFirst = await subscribe(onSnapshot(first));
    await subscribe(onSnapshot(second));
    await subscribe(onSnapshot(first)); // the same callback twice is two subscriptions

    backend.emit(SNAPSHOT_EVENT, snapshot);
    removeFirst();
    removeFirst(); // a second call changes nothing
    backend.emit(SNAPSHOT_EVENT, snapshot);

    expect(first).toHaveBeenCalledTimes(3);
    expect(second).toHaveBeenCalledTimes(2);
  });

  it('a listener may remove itself while the event is delivered', async () => {
    const calls: string[] = [];
    let removeSelf: () => void = () => {};
    removeSelf = await subscribe(
      onStreamEvent(() => {
        calls.push('once');
        removeSelf();
      }),
    );
    await subscribe(onStreamEvent(() => calls.push('always')));
    backend.emit(STREAM_EVENT, record);
    backend.emit(STREAM_EVENT, record);
    expect(calls).toEqual(['once', 'always', 'always']);
  });

  it('a failing listener does not keep the event from the others', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const after = vi.fn();
    await subscribe(
      onSnapshot(() => {
        throw new Error('render failed');
      }),
    );
    await subscribe(onSnapshot(after));
    expect(() => backend.emit(SNAPSHOT_EVENT, snapshot)).not.toThrow();
    expect(after).toHaveBeenCalledOnce();
    expect(error).toHaveBeenCalledOnce();
  });

  it.each([
    ['text that is not JSON', 'kelm://snapshot'],
    ['no event name', JSON.stringify({ payload: 1 })],
    ['a non-text event name', { event: 7, payload: 1 }],
    ['a list', '[1,2]'],
    ['nothing', undefined],
  ])('drops a malformed event (%s) without throwing', async (_n, message) => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const listener = vi.fn();
    await subscribe(onSnapshot(listener));
    expect(() => deliver(message)).not.toThrow();
    expect(listener).not.toHaveBeenCalled();
    expect(warn).toHaveBeenCalledOnce();
  });
});

describe('batches of events', () => {
  const stream = (seq: number): StreamEventRecord => ({ ...record, seq });

  it.each([
    ['an array of objects', (list: unknown[]) => list],
    ['an array of JSON texts', (list: unknown[]) => list.map((m) => JSON.stringify(m))],
    ['the JSON text of the array', (list: unknown[]) => JSON.stringify(list)],
  ])('hands each event of %s to its listeners in the order of the list', async (_n, form) => {
    const seen: string[] = [];
    await subscribe(onStreamEvent((r) => seen.push(`stream ${r.seq}`)));
    await subscribe(onSnapshot((s) => seen.push(`snapshot ${s.seq}`)));
    const list = [
      { event: STREAM_EVENT, payload: stream(1) },
      { event: STREAM_EVENT, payload: stream(2) },
      { event: 'kelm://other', payload: 1 },
      { event: SNAPSHOT_EVENT, payload: snapshot },
      { event: STREAM_EVENT, payload: stream(3) },
    ];
    window.__kelmIpc?.deliverBatch(form(list));
    expect(seen).toEqual(['stream 1', 'stream 2', 'snapshot 3', 'stream 3']);
  });

  it('gives a batch listener each run of its event at once, before the others see its events', async () => {
    const seen: string[] = [];
    await subscribe(onStreamEvents((records) => seen.push(`batch ${records.map((r) => r.seq).join(',')}`)));
    await subscribe(onStreamEvent((r) => seen.push(`stream ${r.seq}`)));
    await subscribe(onSnapshot((s) => seen.push(`snapshot ${s.seq}`)));
    deliverBatch([
      { event: STREAM_EVENT, payload: stream(1) },
      'not json',
      { event: STREAM_EVENT, payload: stream(2) },
      { event: SNAPSHOT_EVENT, payload: snapshot },
      { event: STREAM_EVENT, payload: stream(3) },
    ]);
    deliver({ event: STREAM_EVENT, payload: stream(4) });
    expect(seen).toEqual(['batch 1,2', 'stream 1', 'stream 2', 'snapshot 3', 'batch 3', 'stream 3', 'batch 4', 'stream 4']);
  });

  it('gives listeners the payloads deliver would give', async () => {
    const one: unknown[] = [];
    const batched: unknown[] = [];
    const remove = await subscribe(onStreamEvent((r) => one.push(r)));
    deliver(JSON.stringify({ event: STREAM_EVENT, payload: record }));
    deliver(JSON.stringify({ event: JUMP_WAITING_EVENT }));
    remove();
    await subscribe(onStreamEvent((r) => batched.push(r)));
    deliverBatch(JSON.stringify([{ event: STREAM_EVENT, payload: record }, { event: JUMP_WAITING_EVENT }]));
    expect(batched).toStrictEqual(one);
  });

  it('drops a malformed member alone, and a listener that fails keeps nothing from the rest', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const seqs: number[] = [];
    await subscribe(
      onStreamEvent((r) => {
        if (r.seq === 2) throw new Error('render failed');
        seqs.push(r.seq);
      }),
    );
    deliverBatch([
      { event: STREAM_EVENT, payload: stream(1) },
      'not json',
      { event: STREAM_EVENT, payload: stream(2) },
      { event: STREAM_EVENT, payload: stream(3) },
    ]);
    expect(seqs).toEqual([1, 3]);
    expect(warn).toHaveBeenCalledOnce();
    expect(error).toHaveBeenCalledOnce();
  });

  it.each([
    ['text that is not JSON', '[{'],
    ['an object', { event: STREAM_EVENT, payload: record }],
    ['nothing', undefined],
  ])('drops a malformed batch (%s) without throwing', async (_n, list) => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const listener = vi.fn();
    await subscribe(onStreamEvent(listener));
    expect(() => deliverBatch(list)).not.toThrow();
    expect(listener).not.toHaveBeenCalled();
    expect(warn).toHaveBeenCalledOnce();
  });

  it('an empty batch delivers nothing', async () => {
    const listener = vi.fn();
    await subscribe(onStreamEvent(listener));
    deliverBatch('[]');
    expect(listener).not.toHaveBeenCalled();
  });
});
