// The page side of the bridge to the desktop backend.
//
// Commands: the page posts {cmd, args} to the script-message handler "kelm";
// the handler's promise resolves with the envelope {ok: true, value} or
// {ok: false, error} (an object, or the same as JSON text). `invoke` resolves
// with value (null for a command that gives nothing) and rejects with the
// plain failure text, unchanged.
//
// Events: the backend calls window.__kelmIpc.deliverBatch(list), list being the
// JSON text (or the array) of events in the order sent, each the object (or the
// JSON text) {"event": "<name>", "payload": <value>}; deliver(m) takes one such
// event. Listening is local to the page: every delivered event goes to every
// listener of its name.

export type FailureText = string;

export interface EventEnvelope {
  event: string;
  payload: unknown;
}

export interface KelmIpc {
  deliver(message: unknown): void;
  deliverBatch(list: unknown): void;
}

interface ScriptMessageHandler {
  postMessage(message: unknown): Promise<unknown>;
}

declare global {
  interface Window {
    webkit?: { messageHandlers?: { kelm?: ScriptMessageHandler } };
    __kelmIpc?: KelmIpc;
  }
}

export const NO_BRIDGE_TEXT = 'kelm bridge: window.webkit.messageHandlers.kelm is not available';

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

/** The text form of a failure value: texts pass unchanged. */
export function failureText(reason: unknown): FailureText {
  if (typeof reason === 'string') return reason;
  if (reason instanceof Error) return reason.message;
  if (reason === undefined || reason === null) return 'unknown error';
  try {
    return JSON.stringify(reason);
  } catch {
    return String(reason);
  }
}

function parseEnvelope(reply: unknown): Record<string, unknown> | null {
  let value = reply;
  if (typeof value === 'string') {
    try {
      value = JSON.parse(value);
    } catch {
      return null;
    }
  }
  return isRecord(value) ? value : null;
}

/**
 * Calls a backend command with one argument object. Rejects with a plain text
 * (never an Error object), so callers show it as it is.
 */
export async function invoke<T>(cmd: string, args: object = {}): Promise<T> {
  const handler = window.webkit?.messageHandlers?.kelm;
  if (!handler) throw NO_BRIDGE_TEXT;
  let reply: unknown;
  try {
    reply = await handler.postMessage({ cmd, args });
  } catch (reason) {
    throw failureText(reason);
  }
  const envelope = parseEnvelope(reply);
  if (envelope === null || typeof envelope.ok !== 'boolean') {
    throw `kelm bridge: malformed reply to ${cmd}`;
  }
  if (!envelope.ok) throw failureText(envelope.error);
  return (envelope.value ?? null) as T;
}

type Handler<P> = (payload: P) => void;
type Registry<P> = Map<string, Set<{ handler: Handler<P> }>>;

const listeners: Registry<unknown> = new Map();
const batchListeners: Registry<unknown[]> = new Map();

/** Adds a handler under an event name; resolves with its remover. */
function addListener<P>(registry: Registry<P>, event: string, handler: Handler<P>): Promise<() => void> {
  // An entry of its own, so that one handler added twice is removed once at a time.
  const entry = { handler };
  let set = registry.get(event);
  if (!set) {
    set = new Set();
    registry.set(event, set);
  }
  set.add(entry);
  const remove = () => {
    const current = registry.get(event);
    if (!current) return;
    current.delete(entry);
    if (current.size === 0) registry.delete(event);
  };
  return Promise.resolve(remove);
}

/** Calls each handler of an event; one that throws does not keep the payload from the rest. */
function callListeners<P>(registry: Registry<P>, event: string, payload: P): void {
  const set = registry.get(event);
  if (!set) return;
  // A copy, so that listeners may remove themselves (or others) while called.
  for (const entry of [...set]) {
    try {
      entry.handler(payload);
    } catch (error) {
      console.error(`kelm bridge: listener of ${event} failed`, error);
    }
  }
}

/**
 * Subscribes to a backend event taking the events of one delivered batch at
 * once: each run of that event in a batch comes as one list, in order. A
 * listener that stores every event then does its work once per batch, not
 * once per event, which a flood of thousands of events a second needs.
 */
export function listenBatch<T>(event: string, handler: (payloads: T[]) => void): Promise<() => void> {
  return addListener(batchListeners, event, handler as Handler<unknown[]>);
}

function callBatchListeners(event: string, payloads: unknown[]): void {
  if (payloads.length > 0) callListeners(batchListeners, event, payloads);
}

/** Subscribes to a backend event; resolves, once it stands, with its remover. */
export function listen<T>(event: string, handler: (payload: T) => void): Promise<() => void> {
  return addListener(listeners, event, handler as Handler<unknown>);
}

function parseEvent(message: unknown): EventEnvelope | null {
  const value = parseEnvelope(message);
  if (value === null || typeof value.event !== 'string') return null;
  return { event: value.event, payload: value.payload ?? null };
}

/** Hands one event from the backend to every listener of its name. */
export function deliver(message: unknown): void {
  const envelope = parseEvent(message);
  if (envelope === null) {
    console.warn('kelm bridge: dropped a malformed event', message);
    return;
  }
  callBatchListeners(envelope.event, [envelope.payload]);
  deliverToListeners(envelope);
}

function deliverToListeners(envelope: EventEnvelope): void {
  callListeners(listeners, envelope.event, envelope.payload);
}

/**
 * Hands a batch of events to their listeners, one after the other in the
 * order of the list, each exactly as deliver does; batch listeners take each
 * run of their event at once, before its events go to the others.
 */
export function deliverBatch(list: unknown): void {
  let messages = list;
  if (typeof messages === 'string') {
    try {
      messages = JSON.parse(messages);
    } catch {
      messages = null;
    }
  }
  if (!Array.isArray(messages)) {
    console.warn('kelm bridge: dropped a malformed batch of events', list);
    return;
  }
  let run: EventEnvelope[] = [];
  const flush = () => {
    const first = run[0];
    if (first === undefined) return;
    callBatchListeners(
      first.event,
      run.map((envelope) => envelope.payload),
    );
    for (const envelope of run) deliverToListeners(envelope);
    run = [];
  };
  for (const message of messages) {
    const envelope = parseEvent(message);
    if (envelope === null) {
      console.warn('kelm bridge: dropped a malformed event', message);
      continue;
    }
    if (run.length > 0 && run[0]?.event !== envelope.event) flush();
    run.push(envelope);
  }
  flush();
}

if (typeof window !== 'undefined') {
  window.__kelmIpc = { deliver, deliverBatch };
}
