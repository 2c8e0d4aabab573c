// The UI's own settings, three texts in the shell's key-value store "ui.json".
// The store opens lazily at the first operation; every later one waits for
// that same open. The store saves changes by itself, so nothing here saves.
//
// Store plugin calls: "plugin:store|load" {path} gives a resource id;
// "plugin:store|get" {rid, key} gives [value, exists];
// "plugin:store|set" {rid, key, value} gives null.

import { invoke } from './bridge';

export const PREFS_FILE = 'ui.json';

type Invoke = <T>(cmd: string, args: object) => Promise<T>;

export interface Prefs {
  activeViewId(): Promise<string | null>;
  defaultWorkdir(): Promise<string | null>;
  lastSeenWhatsNew(): Promise<string | null>;
  setActiveViewId(viewId: string): Promise<void>;
  setDefaultWorkdir(folder: string): Promise<void>;
  setLastSeenWhatsNew(version: string): Promise<void>;
}

function storedText(reply: unknown): string | null {
  let value = reply;
  if (Array.isArray(reply) && reply.length === 2 && typeof reply[1] === 'boolean') {
    value = reply[1] ? reply[0] : null;
  }
  return typeof value === 'string' ? value : null;
}

export function createPrefs(call: Invoke = invoke): Prefs {
  let opened: Promise<number> | null = null;
  const open = () => (opened ??= call<number>('plugin:store|load', { path: PREFS_FILE }));

  const read = async (key: string) => {
    const rid = await open();
    return storedText(await call<unknown>('plugin:store|get', { rid, key }));
  };
  const write = async (key: string, value: string) => {
    const rid = await open();
    await call<null>('plugin:store|set', { rid, key, value });
  };

  return {
    activeViewId: () => read('activeViewId'),
    defaultWorkdir: () => read('defaultWorkdir'),
    lastSeenWhatsNew: () => read('lastSeenWhatsNewVersion'),
    setActiveViewId: (viewId) => write('activeViewId', viewId),
    setDefaultWorkdir: (folder) => write('defaultWorkdir', folder),
    setLastSeenWhatsNew: (version) => write('lastSeenWhatsNewVersion', version),
  };
}

export const prefs: Prefs = createPrefs();
