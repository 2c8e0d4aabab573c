// The sign-in store: where the operator's account stands, for the login gate
// and, once signed in, the app shell and the settings window.

import { create } from 'zustand';

import { failureText } from '../../lib/bridge';
import { createSignInClient, type SignInClient } from './sign-in-client';
import { DravoSignInRequiredError, failureTextForm, isNetworkError } from './sign-in-errors';
import { readSignInSettings, type SignInSettings } from './sign-in-settings';
import type { SignedInUser } from './signed-in-user';

export type AuthStatus = 'checking' | 'signedOut' | 'signingIn' | 'signedIn';

export const OFFLINE_NO_CACHE_TEXT = 'Нет сети — вход появится при подключении.';

export interface AuthState {
  status: AuthStatus;
  user: SignedInUser | null;
  /** Signed in from the cached user because the service was unreachable. */
  offline: boolean;
  /** The text the login gate shows, or null. */
  error: string | null;
  /** The settings the program handed to the page (built-in ones until then). */
  settings: SignInSettings;

  /** Takes the page's settings; called once, before the first render. */
  configure(settings: SignInSettings): void;
  init(): Promise<void>;
  login(providerHint?: string): Promise<void>;
  cancelLogin(): Promise<void>;
  logout(): Promise<void>;
}

export type AuthFields = Pick<AuthState, 'status' | 'user' | 'offline' | 'error' | 'settings'>;

export const initialAuthFields = (): AuthFields => ({
  status: 'checking',
  user: null,
  offline: false,
  error: null,
  settings: readSignInSettings(null),
});

// One client per settings object, so every caller shares its single-flight
// refresh; kept beside the store for the life of the page.
const clients = new WeakMap<SignInSettings, SignInClient>();

function clientFor(settings: SignInSettings): SignInClient {
  let client = clients.get(settings);
  if (!client) {
    client = createSignInClient({
      base: settings.SIGN_IN_BASE_URL,
      clientId: settings.SIGN_IN_CLIENT_ID,
    });
    clients.set(settings, client);
  }
  return client;
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

export const useAuthStore = create<AuthState>()((set, get) => ({
  ...initialAuthFields(),

  configure: (settings) => set({ settings }),

  init: async () => {
    const client = clientFor(get().settings);
    let stored = false;
    try {
      stored = await client.hasStoredTokens();
    } catch {
      // A secret store that does not answer counts as holding no tokens.
    }
    if (!stored) {
      set({ status: 'signedOut', user: null });
      return;
    }
    try {
      const user = await client.loadProfile();
      set({ status: 'signedIn', user, offline: false, error: null });
    } catch (failure) {
      if (failure instanceof DravoSignInRequiredError) {
        try {
          await client.signOut();
        } catch {
          // Signed out all the same.
        }
        set({ status: 'signedOut', user: null, offline: false, error: null });
      } else if (isNetworkError(failure)) {
        let cached: SignedInUser | null = null;
        try {
          cached = await client.loadCachedUser();
        } catch {
          // No cache to fall back on.
        }
        if (cached) {
          set({ status: 'signedIn', user: cached, offline: true, error: null });
        } else {
          set({ status: 'signedOut', user: null, error: OFFLINE_NO_CACHE_TEXT });
        }
      } else {
        set({ status: 'signedOut', user: null, error: failureTextForm(failure) });
      }
    }
  },

  login: async (providerHint) => {
    const client = clientFor(get().settings);
    set({ status: 'signingIn', error: null });
    try {
      const answer = await client.signIn(providerHint);
      let user: SignedInUser | null = isRecord(answer.user) ? answer.user : null;
      if (user === null) {
        try {
          user = await client.loadProfile();
        } catch {
          // Signed in all the same, without a user to show.
        }
      }
      set({ status: 'signedIn', user, offline: false, error: null });
    } catch (failure) {
      const text = failureText(failure);
      set({ status: 'signedOut', error: text.includes('cancelled') ? null : text });
    }
  },

  cancelLogin: async () => {
    try {
      await clientFor(get().settings).cancelLoopbackSignIn();
    } catch {
      // The running sign-in ends by itself.
    }
  },

  logout: async () => {
    try {
      await clientFor(get().settings).signOut();
    } catch {
      // The gate comes back whatever the service or the store said.
    }
    set({ status: 'signedOut', user: null, offline: false, error: null });
  },
}));
