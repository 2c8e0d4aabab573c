import type { Snapshot, StreamEventRecord } from '../types/records';
import { listen, listenBatch } from './bridge';

export const SNAPSHOT_EVENT = 'kelm://snapshot';
export const STREAM_EVENT = 'kelm://stream-event';
export const JUMP_WAITING_EVENT = 'kelm://jump-waiting';

/** Calls back with every published snapshot; resolves with the remover. */
export function onSnapshot(callback: (snapshot: Snapshot) => void): Promise<() => void> {
  return listen<Snapshot>(SNAPSHOT_EVENT, callback);
}

/** Calls back with every stored stream event; resolves with the remover. */
export function onStreamEvent(
  callback: (record: StreamEventRecord) => void,
): Promise<() => void> {
  return listen<StreamEventRecord>(STREAM_EVENT, callback);
}

/** Calls back with the stored stream events of each delivered batch at once. */
export function onStreamEvents(
  callback: (records: StreamEventRecord[]) => void,
): Promise<() => void> {
  return listenBatch<StreamEventRecord>(STREAM_EVENT, callback);
}
