import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import {
  FAKE_ACCOUNT_BASE,
  installFakeAccountService,
  type FakeAccountService,
} from '../../testing/fake-account-service';
import { installFakeBackend, notATextRefusal, type FakeBackend } from '../../testing/fake-backend';
import { initialAuthFields, OFFLINE_NO_CACHE_TEXT, useAuthStore } from './auth-store';
import { readSignInSettings } from './sign-in-settings';

const NOW = Date.parse('2026-03-01T12:00:00Z');
const USER = { id: 'u-1', email: 'op@example.test', display_name: 'Operator' };
const KEYS = ['dravo_access', 'dravo_refresh', 'dravo_expires_at', 'dravo_user'];

let backend: FakeBackend;
let account: FakeAccountService;

const storeSecret = (key: string, value: string) => backend.secrets.set(`kelm:dravo:${key}`, value);
const fields = () => {
  const { status, user, offline, error } = useAuthStore.getState();
  return { status, user, offline, error };
};

function signedInBefore({ expiresIn = 3_600_000, cachedUser = true } = {}) {
  storeSecret('dravo_access', 'at');
  storeSecret('dravo_refresh', 'rt');
  storeSecret('dravo_expires_at', new Date(NOW + expiresIn).toISOString());
  if (cachedUser) storeSecret('dravo_user', JSON.stringify(USER));
}

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(NOW);
  backend = installFakeBackend();
  account = installFakeAccountService();
  useAuthStore.setState({
    ...initialAuthFields(),
    settings: readSignInSettings({ SIGN_IN_BASE_URL: FAKE_ACCOUNT_BASE }),
  });
});

afterEach(() => {
  account.uninstall();
  backend.uninstall();
  vi.useRealTimers();
});

describe('init', () => {
  it('starts checking, with nobody signed in', () => {
    expect(fields()).toEqual({ status: 'checking', user: null, offline: false, error: null });
  });

  it.each([
    {
      name: 'no stored token',
      setUp: () => {},
      after: { status: 'signedOut', user: null, offline: false, error: null },
    },
    {
      name: 'a stored session whose profile reads',
      setUp: () => {
        signedInBefore();
        account.answer('GET', '/v1/me', 200, { user: { ...USER, display_name: 'New name' } });
      },
      after: { status: 'signedIn', user: { ...USER, display_name: 'New name' }, offline: false, error: null },
    },
    {
      name: 'a stored session without network, with a cached user',
      setUp: () => {
        signedInBefore();
        account.offline = true;
      },
      after: { status: 'signedIn', user: USER, offline: true, error: null },
    },
    {
      name: 'a stored session without network, without a cached user',
      setUp: () => {
        signedInBefore({ cachedUser: false });
        account.offline = true;
      },
      after: { status: 'signedOut', user: null, offline: false, error: OFFLINE_NO_CACHE_TEXT },
    },
    {
      name: 'a due refresh without network, with a cached user',
      setUp: () => {
        signedInBefore({ expiresIn: 10_000 });
        account.offline = true;
      },
      after: { status: 'signedIn', user: USER, offline: true, error: null },
    },
    {
      name: 'a profile read that fails otherwise',
      setUp: () => {
        signedInBefore();
        account.answer('GET', '/v1/me', 500, {});
      },
      after: { status: 'signedOut', user: null, offline: false, error: 'Error: Dravo /v1/me: 500' },
    },
    {
      name: 'stored tokens behind a secret store that does not answer',
      setUp: () => {
        signedInBefore();
        backend.fail('secret_get', "keychain get 'kelm:dravo:dravo_access': locked");
      },
      after: { status: 'signedOut', user: null, offline: false, error: null },
    },
  ])('with $name', async ({ setUp, after }) => {
    setUp();
    await useAuthStore.getState().init();
    expect(fields()).toEqual(after);
  });

  it.each([400, 401])(
    'signs out silently when the refresh at start-up is answered %i',
    async (status) => {
      signedInBefore({ expiresIn: 30_000 });
      account.answer('POST', '/v1/auth/refresh', status, {});
      account.answer('POST', '/v1/auth/logout', 204);
      await useAuthStore.getState().init();
      expect(fields()).toEqual({ status: 'signedOut', user: null, offline: false, error: null });
      expect(backend.secrets.size).toBe(0);
      expect(account.requestsTo('/v1/me')).toEqual([]);
    },
  );

  it('signs out silently when the profile is refused before and after a refresh', async () => {
    signedInBefore();
    account.answer('GET', '/v1/me', 401, {});
    account.answer('POST', '/v1/auth/refresh', 200, { access_token: 'at2' });
    account.answer('POST', '/v1/auth/logout', 204);
    await useAuthStore.getState().init();
    expect(fields()).toMatchObject({ status: 'signedOut', error: null });
    expect(KEYS.map((key) => backend.secrets.has(`kelm:dravo:${key}`))).toEqual([
      false,
      false,
      false,
      false,
    ]);
  });
});

describe('login', () => {
  beforeEach(async () => {
    await useAuthStore.getState().init();
    backend.handle('dravo_loopback_authorize', (args) => ({
      code: 'c',
      state: (args.request as { state: string }).state,
      redirectUri: 'http://127.0.0.1:5/oauth/callback',
    }));
  });

  it('is signing in while the browser is out, then signed in with the answer user', async () => {
    let browserBack!: () => void;
    const back = new Promise<void>((resolve) => (browserBack = resolve));
    const authorize = (args: Record<string, unknown>) =>
      back.then(() => ({
        code: 'c',
        state: (args.request as { state: string }).state,
        redirectUri: 'http://127.0.0.1:5/oauth/callback',
      }));
    backend.handle('dravo_loopback_authorize', authorize);
    account.answer('POST', '/oauth/token', 200, { access_token: 'at', user: USER });

    const login = useAuthStore.getState().login();
    expect(fields()).toMatchObject({ status: 'signingIn', error: null });
    browserBack();
    await login;
    expect(fields()).toEqual({ status: 'signedIn', user: USER, offline: false, error: null });
    expect(account.requestsTo('/v1/me')).toEqual([]);
  });

  it.each([
    {
      name: 'an answer without user reads the profile',
      profile: { status: 200, body: { user: USER } },
      user: USER,
    },
    {
      name: 'an answer without user and a failing profile read gives no user',
      profile: { status: 503, body: {} },
      user: null,
    },
  ])('$name', async ({ profile, user }) => {
    account.answer('POST', '/oauth/token', 200, { access_token: 'at' });
    account.answer('GET', '/v1/me', profile.status, profile.body);
    await useAuthStore.getState().login();
    expect(fields()).toEqual({ status: 'signedIn', user, offline: false, error: null });
  });

  it.each([
    {
      name: 'a refusal shows its error_description unchanged',
      setUp: () =>
        account.answer('POST', '/oauth/token', 400, {
          error: 'invalid_grant',
          error_description: 'The code has expired (try again)',
        }),
      error: 'The code has expired (try again)',
    },
    {
      name: 'an expires_at that is a number shows the refusal of secret_set',
      setUp: () =>
        account.answer('POST', '/oauth/token', 200, {
          access_token: 'at',
          refresh_token: 'rt',
          expires_at: 3600,
        }),
      error: notATextRefusal('secret_set', 'value', 3600),
    },
    {
      name: 'a desktop failure shows its text',
      setUp: () =>
        backend.fail('dravo_loopback_authorize', 'Dravo sign-in timed out waiting for browser callback'),
      error: 'Dravo sign-in timed out waiting for browser callback',
    },
    {
      name: 'a cancel shows nothing',
      setUp: () => backend.fail('dravo_loopback_authorize', 'cancelled'),
      error: null,
    },
  ])('$name', async ({ setUp, error }) => {
    setUp();
    await useAuthStore.getState().login();
    expect(fields()).toEqual({ status: 'signedOut', user: null, offline: false, error });
  });

  it('cancels the running browser wait and returns to signed out without a message', async () => {
    let cancel!: () => void;
    backend.handle(
      'dravo_loopback_authorize',
      () => new Promise((_, reject) => (cancel = () => reject('cancelled'))),
    );
    backend.handle('dravo_cancel_loopback', () => {
      cancel();
      return null;
    });
    const login = useAuthStore.getState().login();
    await vi.waitFor(() => expect(backend.callsOf('dravo_loopback_authorize')).toHaveLength(1));
    await useAuthStore.getState().cancelLogin();
    expect(backend.callsOf('dravo_cancel_loopback')[0]?.args).toEqual({});
    await login;
    expect(fields()).toEqual({ status: 'signedOut', user: null, offline: false, error: null });
  });

  it('clears an earlier error when a new sign-in starts', async () => {
    backend.fail('dravo_loopback_authorize', 'bind Dravo loopback callback: in use');
    await useAuthStore.getState().login();
    expect(fields().error).toBe('bind Dravo loopback callback: in use');
    backend.handle('dravo_loopback_authorize', () => new Promise(() => {}));
    void useAuthStore.getState().login();
    expect(fields()).toMatchObject({ status: 'signingIn', error: null });
  });
});

describe('logout and cancel', () => {
  it('logout forgets the session even when revocation and removal fail', async () => {
    signedInBefore();
    account.answer('GET', '/v1/me', 200, { user: USER });
    await useAuthStore.getState().init();
    account.offline = true;
    backend.fail('secret_delete', 'keychain delete: locked');
    await useAuthStore.getState().logout();
    expect(fields()).toEqual({ status: 'signedOut', user: null, offline: false, error: null });
  });

  it('a failing cancel changes nothing', async () => {
    backend.fail('dravo_cancel_loopback', 'channel closed');
    const before = fields();
    await useAuthStore.getState().cancelLogin();
    expect(fields()).toEqual(before);
  });
});
