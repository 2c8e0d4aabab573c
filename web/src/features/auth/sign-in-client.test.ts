import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import {
  FAKE_ACCOUNT_BASE,
  installFakeAccountService,
  type FakeAccountService,
} from '../../testing/fake-account-service';
import { installFakeBackend, notATextRefusal, type FakeBackend } from '../../testing/fake-backend';
import { sha256Base64Url } from './pkce';
import { createSignInClient, SIGN_OUT_REVOCATION_LIMIT_MS, type SignInClient } from './sign-in-client';
import { DravoSignInRequiredError } from './sign-in-errors';

const CLIENT_ID = 'dr_client_TESTTESTTESTTEST';
const NOW = Date.parse('2026-03-01T12:00:00Z');
const USER = { id: 'u-1', email: 'op@example.test', display_name: 'Operator' };

let backend: FakeBackend;
let account: FakeAccountService;
let client: SignInClient;

const secret = (key: string) => backend.secrets.get(`kelm:dravo:${key}`);
const storeSecret = (key: string, value: string) => backend.secrets.set(`kelm:dravo:${key}`, value);
const isoIn = (ms: number) => new Date(NOW + ms).toISOString();

/** The browser comes back with this code and the request's own state. */
function browserReturns(code = 'the-code', redirectUri = 'http://127.0.0.1:40404/oauth/callback') {
  backend.handle('dravo_loopback_authorize', (args) => ({
    code,
    state: (args.request as { state: string }).state,
    redirectUri,
  }));
}

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(NOW);
  backend = installFakeBackend();
  account = installFakeAccountService();
  client = createSignInClient({ base: FAKE_ACCOUNT_BASE, clientId: CLIENT_ID });
});

afterEach(() => {
  account.uninstall();
  backend.uninstall();
  vi.useRealTimers();
});

describe('signIn', () => {
  it('sends a PKCE request through the loopback command, exchanges the code and stores the answer', async () => {
    browserReturns();
    account.answer('POST', '/oauth/token', 200, {
      access_token: 'at-1',
      refresh_token: 'rt-1',
      expires_at: isoIn(3_600_000),
      user: USER,
    });

    const answer = await client.signIn();

    const [authorize] = backend.callsOf('dravo_loopback_authorize');
    const request = authorize?.args.request as Record<string, string>;
    expect(Object.keys(request)).toEqual(['baseUrl', 'clientId', 'codeChallenge', 'state', 'scope']);
    expect(request).toMatchObject({
      baseUrl: FAKE_ACCOUNT_BASE,
      clientId: CLIENT_ID,
      scope: 'openid profile email',
    });
    expect(request.codeChallenge).toMatch(/^[A-Za-z0-9_-]{43}$/);
    expect(request.state).toMatch(/^[A-Za-z0-9_-]{43}$/);

    const [exchange] = account.requestsTo('/oauth/token');
    expect(exchange?.method).toBe('POST');
    expect(exchange?.headers).toMatchObject({
      accept: 'application/json',
      'content-type': 'application/x-www-form-urlencoded',
    });
    const form = new URLSearchParams(exchange?.body ?? '');
    expect([...form.keys()]).toEqual([
      'grant_type',
      'client_id',
      'redirect_uri',
      'code',
      'code_verifier',
    ]);
    expect(form.get('grant_type')).toBe('authorization_code');
    expect(form.get('client_id')).toBe(CLIENT_ID);
    expect(form.get('redirect_uri')).toBe('http://127.0.0.1:40404/oauth/callback');
    expect(form.get('code')).toBe('the-code');
    const verifier = form.get('code_verifier') ?? '';
    expect(verifier).toMatch(/^[A-Za-z0-9_-]{86}$/);
    // The challenge sent before is the verifier's digest.
    expect(await sha256Base64Url(verifier)).toBe(request.codeChallenge);

    expect(answer.access_token).toBe('at-1');
    expect(secret('dravo_access')).toBe('at-1');
    expect(secret('dravo_refresh')).toBe('rt-1');
    expect(secret('dravo_expires_at')).toBe(isoIn(3_600_000));
    expect(JSON.parse(secret('dravo_user') ?? 'null')).toEqual(USER);
  });

  it('passes a provider hint only when one is given', async () => {
    browserReturns();
    account.answer('POST', '/oauth/token', 200, { access_token: 'at' });
    await client.signIn('github');
    const request = backend.callsOf('dravo_loopback_authorize')[0]?.args.request;
    expect(request).toMatchObject({ providerHint: 'github' });
  });

  it.each([
    {
      name: 'a state that differs from the one sent',
      setUp: () =>
        backend.answer('dravo_loopback_authorize', {
          code: 'c',
          state: 'someone-else',
          redirectUri: 'http://127.0.0.1:1/oauth/callback',
        }),
      text: 'Dravo OAuth state mismatch',
    },
    {
      name: 'a refusal with error_description',
      setUp: () =>
        account.answer('POST', '/oauth/token', 400, {
          error: 'invalid_grant',
          error_description: 'Код уже использован',
        }),
      text: 'Код уже использован',
    },
    {
      name: 'a refusal with error only',
      setUp: () => account.answer('POST', '/oauth/token', 400, { error: 'invalid_grant' }),
      text: 'invalid_grant',
    },
    {
      name: 'a refusal with an unreadable body',
      setUp: () => account.answer('POST', '/oauth/token', 502, '<html>bad gateway</html>'),
      text: 'Dravo token exchange: 502',
    },
    {
      name: 'an answer without an access token',
      setUp: () => account.answer('POST', '/oauth/token', 200, { refresh_token: 'rt' }),
      text: 'Dravo token exchange returned no access token',
    },
  ])('fails on $name', async ({ setUp, text }) => {
    browserReturns();
    setUp();
    await expect(client.signIn()).rejects.toThrow(new Error(text));
    expect(secret('dravo_access')).toBeUndefined();
  });

  it('passes the desktop side failure text through unchanged', async () => {
    backend.fail('dravo_loopback_authorize', 'cancelled');
    await expect(client.signIn()).rejects.toBe('cancelled');
    expect(account.requests).toEqual([]);
  });

  it('stores the tokens before an expires_at of the wrong type is refused', async () => {
    browserReturns();
    account.answer('POST', '/oauth/token', 200, {
      access_token: 'at',
      refresh_token: 'rt',
      expires_at: 1772366400,
      user: USER,
    });
    await expect(client.signIn()).rejects.toBe(
      notATextRefusal('secret_set', 'value', 1772366400),
    );
    expect(secret('dravo_access')).toBe('at');
    expect(secret('dravo_refresh')).toBe('rt');
    expect(secret('dravo_expires_at')).toBeUndefined();
    expect(secret('dravo_user')).toBeUndefined();
  });
});

describe('accessToken', () => {
  beforeEach(() => {
    storeSecret('dravo_access', 'old-access');
    storeSecret('dravo_refresh', 'old-refresh');
    account.answer('POST', '/v1/auth/refresh', 200, {
      access_token: 'new-access',
      expires_at: isoIn(3_600_000),
    });
  });

  it.each([
    { expiry: isoIn(30_000), refreshes: 1, token: 'new-access' },
    { expiry: isoIn(60_000), refreshes: 1, token: 'new-access' },
    { expiry: isoIn(120_000), refreshes: 0, token: 'old-access' },
    { expiry: isoIn(-5_000), refreshes: 1, token: 'new-access' },
    { expiry: 'not a date', refreshes: 0, token: 'old-access' },
    { expiry: null, refreshes: 0, token: 'old-access' },
  ])('with expiry $expiry refreshes $refreshes time(s)', async ({ expiry, refreshes, token }) => {
    if (expiry !== null) storeSecret('dravo_expires_at', expiry);
    expect(await client.accessToken()).toBe(token);
    expect(account.requestsTo('/v1/auth/refresh')).toHaveLength(refreshes);
  });

  it('starts one refresh for two readers that both find the token expiring', async () => {
    storeSecret('dravo_expires_at', isoIn(10_000));
    let release!: () => void;
    const released = new Promise<void>((resolve) => (release = resolve));
    account.handle('POST', '/v1/auth/refresh', async () => {
      await released;
      return { body: { access_token: 'new-access', expires_at: isoIn(3_600_000) } };
    });

    const readers = Promise.all([client.accessToken(), client.accessToken()]);
    await vi.waitFor(() => expect(account.requestsTo('/v1/auth/refresh')).toHaveLength(1));
    release();
    expect(await readers).toEqual(['new-access', 'new-access']);
    expect(account.requestsTo('/v1/auth/refresh')).toHaveLength(1);

    // Once settled, the next due refresh is a new request.
    storeSecret('dravo_expires_at', isoIn(10_000));
    await client.accessToken();
    expect(account.requestsTo('/v1/auth/refresh')).toHaveLength(2);
  });

  it('shares a failed refresh too, and the next call tries again', async () => {
    storeSecret('dravo_expires_at', isoIn(10_000));
    account.answer('POST', '/v1/auth/refresh', 503, {});
    const outcomes = await Promise.allSettled([client.accessToken(), client.accessToken()]);
    expect(outcomes.map((o) => o.status)).toEqual(['rejected', 'rejected']);
    expect(account.requestsTo('/v1/auth/refresh')).toHaveLength(1);
    await expect(client.accessToken()).rejects.toThrow('Dravo refresh: 503');
    expect(account.requestsTo('/v1/auth/refresh')).toHaveLength(2);
  });

  it('is required: no stored token raises DravoSignInRequiredError', async () => {
    backend.secrets.clear();
    await expect(client.requireAccessToken()).rejects.toBeInstanceOf(DravoSignInRequiredError);
  });
});

describe('refreshTokens', () => {
  beforeEach(() => {
    storeSecret('dravo_access', 'old-access');
    storeSecret('dravo_refresh', 'old-refresh');
    storeSecret('dravo_expires_at', isoIn(5_000));
  });

  it('posts the refresh token as JSON', async () => {
    account.answer('POST', '/v1/auth/refresh', 200, { access_token: 'a2' });
    await client.refreshTokens();
    const [request] = account.requestsTo('/v1/auth/refresh');
    expect(request?.headers).toMatchObject({
      accept: 'application/json',
      'content-type': 'application/json',
    });
    expect(JSON.parse(request?.body ?? '')).toEqual({ refresh_token: 'old-refresh' });
  });

  it.each([
    {
      name: 'a new refresh token and expiry replace the stored ones',
      answer: { access_token: 'a2', refresh_token: 'r2', expires_at: isoIn(3_600_000) },
      stored: { access: 'a2', refresh: 'r2', expiry: isoIn(3_600_000) },
    },
    {
      name: 'an answer without refresh_token keeps the stored refresh token',
      answer: { access_token: 'a2', expires_at: isoIn(3_600_000) },
      stored: { access: 'a2', refresh: 'old-refresh', expiry: isoIn(3_600_000) },
    },
    {
      name: 'an answer without expires_at keeps the stored expiry',
      answer: { access_token: 'a2', refresh_token: 'r2' },
      stored: { access: 'a2', refresh: 'r2', expiry: isoIn(5_000) },
    },
  ])('$name', async ({ answer, stored }) => {
    account.answer('POST', '/v1/auth/refresh', 200, answer);
    await client.refreshTokens();
    expect({
      access: secret('dravo_access'),
      refresh: secret('dravo_refresh'),
      expiry: secret('dravo_expires_at'),
    }).toEqual(stored);
  });

  it.each([
    { status: 400, body: {}, failure: DravoSignInRequiredError },
    { status: 401, body: {}, failure: DravoSignInRequiredError },
    { status: 500, body: {}, failure: new Error('Dravo refresh: 500') },
    { status: 200, body: { refresh_token: 'r2' }, failure: new Error('Dravo refresh returned no access token') },
  ])('answered $status with $body fails', async ({ status, body, failure }) => {
    account.answer('POST', '/v1/auth/refresh', status, body);
    await expect(client.refreshTokens()).rejects.toThrow(failure);
    expect(secret('dravo_access')).toBe('old-access');
  });

  it('fails on an unreadable answer', async () => {
    account.answer('POST', '/v1/auth/refresh', 200, 'not json');
    await expect(client.refreshTokens()).rejects.toBeInstanceOf(SyntaxError);
  });

  it('without a stored refresh token asks for a sign-in and sends nothing', async () => {
    backend.secrets.delete('kelm:dravo:dravo_refresh');
    await expect(client.refreshTokens()).rejects.toBeInstanceOf(DravoSignInRequiredError);
    expect(account.requests).toEqual([]);
  });
});

describe('loadProfile', () => {
  beforeEach(() => {
    storeSecret('dravo_access', 'at');
    storeSecret('dravo_refresh', 'rt');
  });

  it('reads the profile with the bearer token and caches the user', async () => {
    account.answer('GET', '/v1/me', 200, { user: USER });
    expect(await client.loadProfile()).toEqual(USER);
    expect(account.requestsTo('/v1/me')[0]?.headers).toMatchObject({
      accept: 'application/json',
      authorization: 'Bearer at',
    });
    expect(JSON.parse(secret('dravo_user') ?? 'null')).toEqual(USER);
  });

  it('refreshes once after a 401 and reads again with the new token', async () => {
    account.handle('GET', '/v1/me', (request) =>
      request.headers.authorization === 'Bearer at2'
        ? { body: { user: USER } }
        : { status: 401, body: {} },
    );
    account.answer('POST', '/v1/auth/refresh', 200, { access_token: 'at2' });
    expect(await client.loadProfile()).toEqual(USER);
    expect(account.requests.map((r) => `${r.method} ${r.path}`)).toEqual([
      'GET /v1/me',
      'POST /v1/auth/refresh',
      'GET /v1/me',
    ]);
  });

  it('means sign-in required when the profile is refused before and after the refresh', async () => {
    account.answer('GET', '/v1/me', 401, {});
    account.answer('POST', '/v1/auth/refresh', 200, { access_token: 'at2' });
    await expect(client.loadProfile()).rejects.toBeInstanceOf(DravoSignInRequiredError);
    expect(account.requestsTo('/v1/me')).toHaveLength(2);
    expect(account.requestsTo('/v1/auth/refresh')).toHaveLength(1);
  });

  it.each([
    { status: 500, body: {}, text: 'Dravo /v1/me: 500' },
    { status: 200, body: {}, text: 'Dravo /v1/me returned no user' },
    { status: 200, body: 'garbage', text: 'Dravo /v1/me returned no user' },
  ])('fails with "$text" on $status $body', async ({ status, body, text }) => {
    account.answer('GET', '/v1/me', status, body);
    await expect(client.loadProfile()).rejects.toThrow(new Error(text));
  });
});

describe('the stored session', () => {
  it.each([
    { stored: {}, has: false },
    { stored: { dravo_access: '' }, has: false },
    { stored: { dravo_access: 'at' }, has: true },
    { stored: { dravo_refresh: 'rt' }, has: true },
  ])('hasStoredTokens of $stored is $has', async ({ stored, has }) => {
    for (const [key, value] of Object.entries(stored)) storeSecret(key, value);
    expect(await client.hasStoredTokens()).toBe(has);
  });

  it.each([
    { cached: undefined, user: null },
    { cached: '{not json', user: null },
    { cached: JSON.stringify(USER), user: USER },
  ])('loadCachedUser of $cached', async ({ cached, user }) => {
    if (cached !== undefined) storeSecret('dravo_user', cached);
    expect(await client.loadCachedUser()).toEqual(user);
  });

  it('signs out: revokes the refresh token, then forgets all four keys', async () => {
    for (const key of ['dravo_access', 'dravo_refresh', 'dravo_expires_at', 'dravo_user']) {
      storeSecret(key, 'x');
    }
    storeSecret('dravo_refresh', 'rt');
    account.answer('POST', '/v1/auth/logout', 204);
    await client.signOut();
    const [revoke] = account.requestsTo('/v1/auth/logout');
    expect(JSON.parse(revoke?.body ?? '')).toEqual({ refresh_token: 'rt' });
    expect(backend.secrets.size).toBe(0);
  });

  it('signs out even when the revocation cannot reach the service', async () => {
    storeSecret('dravo_refresh', 'rt');
    storeSecret('dravo_access', 'at');
    account.offline = true;
    await client.signOut();
    expect(backend.secrets.size).toBe(0);
  });

  it('signs out after its time limit when the service never answers the revocation', async () => {
    vi.useFakeTimers();
    try {
      storeSecret('dravo_refresh', 'rt');
      storeSecret('dravo_access', 'at');
      let aborted = false;
      const hanging = createSignInClient(
        { base: FAKE_ACCOUNT_BASE, clientId: CLIENT_ID },
        {
          fetch: (_url, init) =>
            new Promise<Response>((_resolve, reject) => {
              init.signal?.addEventListener('abort', () => {
                aborted = true;
                reject(new DOMException('aborted', 'AbortError'));
              });
            }),
        },
      );
      let done = false;
      const out = hanging.signOut().then(() => {
        done = true;
      });
      await vi.advanceTimersByTimeAsync(SIGN_OUT_REVOCATION_LIMIT_MS - 1);
      expect(done).toBe(false);
      await vi.advanceTimersByTimeAsync(1);
      await out;
      expect(aborted).toBe(true);
      expect(backend.secrets.size).toBe(0);
    } finally {
      vi.useRealTimers();
    }
  });

  it('sends no revocation when the refresh token cannot be read', async () => {
    storeSecret('dravo_access', 'at');
    backend.fail('secret_get', 'keychain get: locked');
    await client.signOut();
    expect(account.requests).toEqual([]);
    expect(backend.callsOf('secret_delete')).toHaveLength(4);
  });
});
