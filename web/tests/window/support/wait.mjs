// Polling with a time-out, for conditions on this side (files, requests).
import { setTimeout as sleep } from 'node:timers/promises';

/**
 * Calls `probe` (it may be async) until it returns a truthy value, which it
 * resolves with. Throws after `timeout` ms with `message`, the last value and
 * the last error thrown by the probe.
 */
export async function eventually(probe, { timeout = 15_000, interval = 100, message = 'condition' } = {}) {
  const deadline = Date.now() + timeout;
  let last;
  let lastError;
  for (;;) {
    try {
      last = await probe();
      lastError = undefined;
      if (last) return last;
    } catch (error) {
      lastError = error;
    }
    if (Date.now() >= deadline) break;
    await sleep(interval);
  }
  const detail = lastError
    ? `; last error: ${lastError.message ?? lastError}`
    : `; last value: ${JSON.stringify(last)}`;
  throw new Error(`${message} did not hold within ${timeout} ms${detail}`);
}
