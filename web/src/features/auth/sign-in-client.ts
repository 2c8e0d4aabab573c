// The web UI's side of the operator's account: the PKCE sign-in through the
// desktop's loopback command, the token exchange, refresh, profile and
// sign-out against the account service, with the tokens kept only in the
// desktop's secret store. One client per account service; it holds the one
// refresh that may be running.

import { invoke } from '../../lib/bridge';
import { randomBase64Url, sha256Base64Url } from './pkce';
import { createSecretStore, SECRET_KEYS, type Invoke, type SecretStore } from './secret-store';
import { DravoSignInRequiredError } from './sign-in-errors';
import type { SignedInUser } from './signed-in-user';

export const SIGN_IN_SCOPE = 'openid profile email';
/** An access token this close to its expiry is refreshed before use. */
export const REFRESH_MARGIN_MS = 60_000;
const VERIFIER_BYTES = 64;
const STATE_BYTES = 32;

/** The token answer of the service; the tokens and expiry are stored as sent. */
export interface TokenAnswer {
  access_token?: unknown;
  refresh_token?: unknown;
  expires_at?: unknown;
  user?: SignedInUser;
  error?: unknown;
  error_description?: unknown;
}

export interface LoopbackAuthorizeResult {
  code: string;
  state: string;
  redirectUri: string;
}

export interface SignInTarget {
  /** The normalised base address (see `signInApiBase`). */
  base: string;
  clientId: string;
}

/** How long sign-out waits for the service to take the revocation. */
export const SIGN_OUT_REVOCATION_LIMIT_MS = 5000;

export interface SignInClientDeps {
  call: Invoke;
  secrets: SecretStore;
  fetch: (url: string, init: RequestInit) => Promise<Response>;
  now: () => number;
}

const defaultDeps = (): SignInClientDeps => ({
  call: invoke,
  secrets: createSecretStore(),
  // Looked up at each call, so a test's stand-in of fetch is used.
  fetch: (url, init) => globalThis.fetch(url, init),
  now: () => Date.now(),
});

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function present(value: unknown): boolean {
  return value !== undefined && value !== null;
}

function nonEmptyText(value: unknown): string | null {
  return typeof value === 'string' && value !== '' ? value : null;
}

/** The body as a JSON object; an unreadable body counts as an empty one. */
async function jsonOrEmpty(response: Response): Promise<Record<string, unknown>> {
  try {
    const body: unknown = await response.json();
    return isRecord(body) ? body : {};
  } catch {
    return {};
  }
}

const JSON_HEADERS = { Accept: 'application/json', 'Content-Type': 'application/json' };

export function createSignInClient(target: SignInTarget, given: Partial<SignInClientDeps> = {}) {
  const deps: SignInClientDeps = { ...defaultDeps(), ...given };
  const { base, clientId } = target;
  const { call, secrets } = deps;
  let runningRefresh: Promise<void> | null = null;

  const postJson = (path: string, body: object, signal?: AbortSignal) =>
    deps.fetch(base + path, {
      method: 'POST',
      headers: JSON_HEADERS,
      body: JSON.stringify(body),
      ...(signal ? { signal } : {}),
    });

  // A service that takes the revocation and never answers must not keep the
  // operator signed in: after this long the request is dropped.
  async function revoke(refreshToken: string): Promise<void> {
    const abort = new AbortController();
    let timer: ReturnType<typeof setTimeout> | undefined;
    const limit = new Promise<void>((resolve) => {
      timer = setTimeout(() => {
        abort.abort();
        resolve();
      }, SIGN_OUT_REVOCATION_LIMIT_MS);
    });
    try {
      await Promise.race([postJson('/v1/auth/logout', { refresh_token: refreshToken }, abort.signal), limit]);
    } finally {
      clearTimeout(timer);
    }
  }

  async function storeTokenResponse(answer: TokenAnswer): Promise<void> {
    // One after the other: a refused field leaves the earlier ones stored.
    await secrets.set('dravo_access', answer.access_token);
    if (present(answer.refresh_token)) await secrets.set('dravo_refresh', answer.refresh_token);
    if (present(answer.expires_at)) await secrets.set('dravo_expires_at', answer.expires_at);
    if (present(answer.user)) await secrets.set('dravo_user', JSON.stringify(answer.user));
  }

  async function hasStoredTokens(): Promise<boolean> {
    const [access, refresh] = await Promise.all([
      secrets.get('dravo_access'),
      secrets.get('dravo_refresh'),
    ]);
    return nonEmptyText(access) !== null || nonEmptyText(refresh) !== null;
  }

  async function loadCachedUser(): Promise<SignedInUser | null> {
    const text = await secrets.get('dravo_user');
    if (text === null) return null;
    try {
      const user: unknown = JSON.parse(text);
      return isRecord(user) ? (user as unknown as SignedInUser) : null;
    } catch {
      return null;
    }
  }

  async function cancelLoopbackSignIn(): Promise<void> {
    await call<null>('dravo_cancel_loopback', {});
  }

  async function signIn(providerHint?: string): Promise<TokenAnswer> {
    // The verifier lives only in this call.
    const verifier = randomBase64Url(VERIFIER_BYTES);
    const challenge = await sha256Base64Url(verifier);
    const state = randomBase64Url(STATE_BYTES);
    const request: Record<string, string> = {
      baseUrl: base,
      clientId,
      codeChallenge: challenge,
      state,
      scope: SIGN_IN_SCOPE,
    };
    if (providerHint !== undefined && providerHint !== null) request.providerHint = providerHint;
    const result = await call<LoopbackAuthorizeResult>('dravo_loopback_authorize', { request });
    if (result.state !== state) throw new Error('Dravo OAuth state mismatch');

    const form = new URLSearchParams([
      ['grant_type', 'authorization_code'],
      ['client_id', clientId],
      ['redirect_uri', result.redirectUri],
      ['code', result.code],
      ['code_verifier', verifier],
    ]);
    const response = await deps.fetch(`${base}/oauth/token`, {
      method: 'POST',
      headers: { Accept: 'application/json', 'Content-Type': 'application/x-www-form-urlencoded' },
      body: form.toString(),
    });
    const answer: TokenAnswer = await jsonOrEmpty(response);
    if (!response.ok) {
      throw new Error(
        nonEmptyText(answer.error_description) ??
          nonEmptyText(answer.error) ??
          `Dravo token exchange: ${response.status}`,
      );
    }
    if (!answer.access_token) throw new Error('Dravo token exchange returned no access token');
    await storeTokenResponse(answer);
    return answer;
  }

  async function refreshTokens(): Promise<void> {
    const refreshToken = await secrets.get('dravo_refresh');
    if (!refreshToken) throw new DravoSignInRequiredError();
    const response = await postJson('/v1/auth/refresh', { refresh_token: refreshToken });
    if (response.status === 400 || response.status === 401) throw new DravoSignInRequiredError();
    if (!response.ok) throw new Error(`Dravo refresh: ${response.status}`);
    const answer: unknown = await response.json();
    if (!isRecord(answer) || !answer.access_token) {
      throw new Error('Dravo refresh returned no access token');
    }
    await storeTokenResponse(answer);
  }

  /** Every caller while a refresh runs shares its outcome. */
  function refreshTokensShared(): Promise<void> {
    runningRefresh ??= refreshTokens().finally(() => {
      runningRefresh = null;
    });
    return runningRefresh;
  }

  async function accessToken(): Promise<string | null> {
    const expiresAt = await secrets.get('dravo_expires_at');
    if (expiresAt !== null) {
      const expiry = Date.parse(expiresAt);
      if (!Number.isNaN(expiry) && deps.now() >= expiry - REFRESH_MARGIN_MS) {
        await refreshTokensShared();
      }
    }
    return secrets.get('dravo_access');
  }

  async function requireAccessToken(): Promise<string> {
    const token = await accessToken();
    if (!token) throw new DravoSignInRequiredError();
    return token;
  }

  /** One profile request: the user, or null when the service answers 401. */
  async function fetchMe(token: string): Promise<SignedInUser | null> {
    const response = await deps.fetch(`${base}/v1/me`, {
      method: 'GET',
      headers: { Accept: 'application/json', Authorization: `Bearer ${token}` },
    });
    if (response.status === 401) return null;
    if (!response.ok) throw new Error(`Dravo /v1/me: ${response.status}`);
    const body = await jsonOrEmpty(response);
    if (!isRecord(body.user)) throw new Error('Dravo /v1/me returned no user');
    return body.user as unknown as SignedInUser;
  }

  async function loadProfile(): Promise<SignedInUser> {
    let user = await fetchMe(await requireAccessToken());
    if (user === null) {
      // Refused: one forced refresh, even right after an early one.
      await refreshTokensShared();
      user = await fetchMe(await requireAccessToken());
      if (user === null) throw new DravoSignInRequiredError();
    }
    await secrets.set('dravo_user', JSON.stringify(user));
    return user;
  }

  async function signOut(): Promise<void> {
    let refreshToken: string | null = null;
    try {
      refreshToken = await secrets.get('dravo_refresh');
    } catch {
      // Counts as none.
    }
    if (refreshToken) {
      try {
        await revoke(refreshToken);
      } catch {
        // The revocation is best effort; the tokens go either way.
      }
    }
    await Promise.all(SECRET_KEYS.map((key) => secrets.remove(key)));
  }

  return {
    hasStoredTokens,
    loadCachedUser,
    cancelLoopbackSignIn,
    signIn,
    refreshTokensShared,
    refreshTokens,
    accessToken,
    requireAccessToken,
    loadProfile,
    fetchMe,
    signOut,
    storeTokenResponse,
  };
}

export type SignInClient = ReturnType<typeof createSignInClient>;
