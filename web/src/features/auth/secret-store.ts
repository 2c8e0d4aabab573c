// The sign-in's secrets in the desktop's secret store, each under the name
// "kelm:dravo:" followed by its key.

import { invoke } from '../../lib/bridge';

export const SECRET_NAME_PREFIX = 'kelm:dravo:';

export type SecretKey = 'dravo_access' | 'dravo_refresh' | 'dravo_expires_at' | 'dravo_user';

export const SECRET_KEYS: readonly SecretKey[] = [
  'dravo_access',
  'dravo_refresh',
  'dravo_expires_at',
  'dravo_user',
];

export type Invoke = <T>(cmd: string, args: object) => Promise<T>;

export interface SecretStore {
  /** The stored text, or null when there is none. */
  get(key: SecretKey): Promise<string | null>;
  /**
   * Stores the value as it is given; the backend refuses anything but a text,
   * so a token answer with a field of another type fails here.
   */
  set(key: SecretKey, value: unknown): Promise<void>;
  remove(key: SecretKey): Promise<void>;
}

export function createSecretStore(call: Invoke = invoke): SecretStore {
  const name = (key: SecretKey) => SECRET_NAME_PREFIX + key;
  return {
    get: async (key) => {
      const value = await call<unknown>('secret_get', { name: name(key) });
      return typeof value === 'string' ? value : null;
    },
    set: async (key, value) => {
      await call<null>('secret_set', { name: name(key), value });
    },
    remove: async (key) => {
      await call<null>('secret_delete', { name: name(key) });
    },
  };
}
