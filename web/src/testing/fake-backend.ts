// A test double of the desktop backend behind the page bridge. It installs
// window.webkit.messageHandlers.kelm, records every call as the page sent it,
// answers from per-command handlers, keeps an in-memory "ui.json" for the store
// plugin and an in-memory secret store for the secret commands, and delivers
// events the way the backend does.

export type Args = Record<string, unknown>;

export interface RecordedCall {
  cmd: string;
  args: Args;
}

/**
 * Gives the command's value (or a promise of it), or throws a text (or
 * rejects with one) to fail it with that text.
 */
export type CommandHandler = (args: Args) => unknown;

export interface FakeBackendOptions {
  /** Reply with the envelope as JSON text instead of an object. */
  repliesAsText?: boolean;
}

export interface FakeBackend {
  readonly calls: RecordedCall[];
  /** The key-value store's contents of "ui.json". */
  readonly store: Map<string, unknown>;
  /** The secret store's entries, by name as sent (service "kelm"). */
  readonly secrets: Map<string, string>;
  /** Answers `cmd` with a fixed value or with the handler's result. */
  answer(cmd: string, value: unknown): void;
  handle(cmd: string, handler: CommandHandler): void;
  fail(cmd: string, errorText: string): void;
  /** Calls of one command, in order. */
  callsOf(cmd: string): RecordedCall[];
  /** Delivers an event as the backend does: the JSON text of {event, payload}. */
  emit(event: string, payload?: unknown): void;
  uninstall(): void;
}

export const UNKNOWN_COMMAND = (cmd: string) => `fake backend: no answer for ${cmd}`;

/** The command surface's refusal of a member that is not a text. */
export function notATextRefusal(cmd: string, key: string, value: unknown): string {
  const described =
    value === null || value === undefined
      ? 'null'
      : typeof value === 'boolean'
        ? `boolean \`${value}\``
        : typeof value === 'number'
          ? Number.isInteger(value)
            ? `integer \`${value}\``
            : `floating point \`${value}\``
          : Array.isArray(value)
            ? 'sequence'
            : 'map';
  return `invalid args \`${key}\` for command \`${cmd}\`: invalid type: ${described}, expected a string`;
}

function textArg(cmd: string, args: Args, key: string): string {
  const value = args[key];
  if (value === undefined) throw `command ${cmd} missing required key ${key}`;
  if (typeof value !== 'string') throw notATextRefusal(cmd, key, value);
  return value;
}

export function installFakeBackend(options: FakeBackendOptions = {}): FakeBackend {
  const calls: RecordedCall[] = [];
  const store = new Map<string, unknown>();
  const secrets = new Map<string, string>();
  const handlers = new Map<string, CommandHandler>();
  const storeRid = 7;

  handlers.set('plugin:store|load', (args) => {
    if (args.path !== 'ui.json') throw `store: unexpected path ${String(args.path)}`;
    return storeRid;
  });
  handlers.set('plugin:store|get', (args) => {
    if (args.rid !== storeRid) throw 'store: unknown resource id';
    const key = String(args.key);
    return store.has(key) ? [store.get(key), true] : [null, false];
  });
  handlers.set('plugin:store|set', (args) => {
    if (args.rid !== storeRid) throw 'store: unknown resource id';
    store.set(String(args.key), args.value);
    return null;
  });

  handlers.set('secret_get', (args) => secrets.get(textArg('secret_get', args, 'name')) ?? null);
  handlers.set('secret_set', (args) => {
    const name = textArg('secret_set', args, 'name');
    secrets.set(name, textArg('secret_set', args, 'value'));
    return null;
  });
  handlers.set('secret_delete', (args) => {
    secrets.delete(textArg('secret_delete', args, 'name'));
    return null;
  });

  const reply = (envelope: object) =>
    options.repliesAsText ? JSON.stringify(envelope) : envelope;

  const postMessage = async (message: unknown): Promise<unknown> => {
    const { cmd, args } = message as { cmd: string; args: Args };
    calls.push({ cmd, args: structuredClone(args) });
    await Promise.resolve();
    const handler = handlers.get(cmd);
    if (!handler) return reply({ ok: false, error: UNKNOWN_COMMAND(cmd) });
    try {
      return reply({ ok: true, value: (await handler(args)) ?? null });
    } catch (error) {
      return reply({ ok: false, error });
    }
  };

  window.webkit = { messageHandlers: { kelm: { postMessage } } };

  return {
    calls,
    store,
    secrets,
    answer: (cmd, value) => handlers.set(cmd, () => value),
    handle: (cmd, handler) => handlers.set(cmd, handler),
    fail: (cmd, errorText) =>
      handlers.set(cmd, () => {
        throw errorText;
      }),
    callsOf: (cmd) => calls.filter((call) => call.cmd === cmd),
    emit: (event, payload = null) => {
      const ipc = window.__kelmIpc;
      if (!ipc) throw new Error('the page bridge is not installed');
      ipc.deliver(JSON.stringify({ event, payload }));
    },
    uninstall: () => {
      delete window.webkit;
    },
  };
}
