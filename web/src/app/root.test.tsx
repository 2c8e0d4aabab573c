import { act, cleanup, render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { StrictMode } from 'react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import { initialAuthFields, OFFLINE_NO_CACHE_TEXT, useAuthStore } from '../features/auth/auth-store';
import { readSignInSettings } from '../features/auth/sign-in-settings';
import {
  FAKE_ACCOUNT_BASE,
  installFakeAccountService,
  type FakeAccountService,
} from '../testing/fake-account-service';
import { resetAppStore, useAppStore } from '../store/app-store';
import { installFakeBackend, type FakeBackend } from '../testing/fake-backend';
import { sessionRow } from '../testing/session-rows';
import { answerDefaults } from '../testing/store-harness';
import { Root } from './root';

const USER = { id: 'u-1', email: 'op@example.test', display_name: 'Operator' };

let backend: FakeBackend;
let account: FakeAccountService;

const storeSecret = (key: string, value: string) => backend.secrets.set(`kelm:dravo:${key}`, value);
const signInButton = () => screen.findByRole('button', { name: 'Sign in with Dravo' });

function renderRoot() {
  return render(
    <StrictMode>
      <Root />
    </StrictMode>,
  );
}

/** The browser stays out until the operator cancels. */
function browserWaitsForCancel() {
  let cancel = () => {};
  backend.handle(
    'dravo_loopback_authorize',
    () => new Promise((_, reject) => (cancel = () => reject('cancelled'))),
  );
  backend.handle('dravo_cancel_loopback', () => {
    cancel();
    return null;
  });
}

beforeEach(() => {
  backend = installFakeBackend();
  answerDefaults(backend);
  account = installFakeAccountService();
  useAuthStore.setState({
    ...initialAuthFields(),
    settings: readSignInSettings({ SIGN_IN_BASE_URL: FAKE_ACCOUNT_BASE, SIGN_IN_MARK: 'T' }),
  });
});

afterEach(() => {
  cleanup();
  resetAppStore();
  account.uninstall();
  backend.uninstall();
});

describe('Root and the login gate', () => {
  it('checks the session once, then offers the sign-in', async () => {
    let answerSecrets = () => {};
    const secretsAnswered = new Promise<void>((resolve) => (answerSecrets = resolve));
    backend.handle('secret_get', () => secretsAnswered.then(() => null));
    const { container } = renderRoot();

    expect(screen.getByText('проверяем сессию…')).toBeTruthy();
    const gate = container.querySelector('.login-gate');
    expect(gate?.getAttribute('data-kelm-drag-region')).toBe('');
    expect(
      [...(gate?.querySelectorAll('.lg-card > *') ?? [])].map((e) => [e.className, e.textContent]),
    ).toEqual([
      ['lg-mark', 'T'],
      ['lg-name', 'kelm'],
      ['lg-sub', 'Pellion — оркестратор роя агентов'],
      ['lg-wait', 'проверяем сессию…'],
    ]);
    expect(container.querySelector('.lg-wait .lg-spinner')).not.toBeNull();

    answerSecrets();
    const button = await signInButton();
    expect(button.className).toBe('btn primary lg');
    expect(button.querySelector('svg')?.getAttribute('width')).toBe('15');
    expect(container.querySelector('.lg-error')).toBeNull();
    // One init although StrictMode runs the effect twice: two keys read once each.
    expect(backend.callsOf('secret_get').map((c) => c.args.name)).toEqual([
      'kelm:dravo:dravo_access',
      'kelm:dravo:dravo_refresh',
    ]);
  });

  it('waits for the browser and returns to the button on "Отмена" with no message', async () => {
    browserWaitsForCancel();
    const user = userEvent.setup();
    const { container } = renderRoot();
    await user.click(await signInButton());

    expect(screen.getByText('ждём браузер…')).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Sign in with Dravo' })).toBeNull();
    const cancel = screen.getByRole('button', { name: 'Отмена' });
    expect(cancel.className).toBe('btn ghost');

    await user.click(cancel);
    await signInButton();
    expect(container.querySelector('.lg-error')).toBeNull();
    expect(backend.callsOf('dravo_cancel_loopback')).toHaveLength(1);
  });

  it('shows a refused token exchange on the gate, unchanged', async () => {
    backend.handle('dravo_loopback_authorize', (args) => ({
      code: 'c',
      state: (args.request as { state: string }).state,
      redirectUri: 'http://127.0.0.1:5/oauth/callback',
    }));
    account.answer('POST', '/oauth/token', 400, {
      error: 'invalid_client',
      error_description: 'Unknown client <kelm> & friends',
    });
    const user = userEvent.setup();
    const { container } = renderRoot();
    await user.click(await signInButton());
    await waitFor(() =>
      expect(container.querySelector('.lg-error')?.textContent).toBe(
        'Unknown client <kelm> & friends',
      ),
    );
    expect(await signInButton()).toBeTruthy();
  });

  it('shows the offline message when the service is unreachable and no user is cached', async () => {
    storeSecret('dravo_access', 'at');
    account.offline = true;
    const { container } = renderRoot();
    await signInButton();
    expect(container.querySelector('.lg-error')?.textContent).toBe(OFFLINE_NO_CACHE_TEXT);
  });

  it('shows the app once signed in, and the gate again after a sign-out', async () => {
    storeSecret('dravo_access', 'at');
    storeSecret('dravo_refresh', 'rt');
    account.answer('GET', '/v1/me', 200, { user: USER });
    account.answer('POST', '/v1/auth/logout', 204);
    backend.answer('list_sessions', [sessionRow({ id: 's1', title: 'Починить вход' })]);
    const { container } = renderRoot();

    await screen.findByRole('main');
    expect(container.querySelector('.login-gate')).toBeNull();
    expect(await screen.findByText('Починить вход')).toBeTruthy();
    expect(backend.callsOf('list_sessions')).toHaveLength(1);

    await act(() => useAuthStore.getState().logout());
    await signInButton();
    expect(screen.queryByRole('main')).toBeNull();
    expect(backend.secrets.size).toBe(0);
  });

  it('leaves nothing of the last screen behind a sign-out: the next sign-in starts at home', async () => {
    storeSecret('dravo_access', 'at');
    storeSecret('dravo_refresh', 'rt');
    account.answer('GET', '/v1/me', 200, { user: USER });
    account.answer('POST', '/v1/auth/logout', 204);
    backend.answer('list_sessions', [sessionRow({ id: 's1', title: 'Починить вход' })]);
    backend.handle('dravo_loopback_authorize', (args) => ({
      code: 'c',
      state: (args.request as { state: string }).state,
      redirectUri: 'http://127.0.0.1:5/oauth/callback',
    }));
    account.answer('POST', '/oauth/token', 200, { access_token: 'at', user: USER });
    const { container } = renderRoot();
    await screen.findByText('Починить вход');

    act(() => {
      const state = useAppStore.getState();
      state.openSession('s1');
      state.setEditing('s1');
      state.setOverlay('shortcuts');
      state.setModal({ kind: 'settings' });
      state.pushToast('Автономия', 'Починить вход → all');
    });
    expect(container.querySelector('[data-composer]')).not.toBeNull();

    await act(() => useAuthStore.getState().logout());
    expect(useAppStore.getState()).toMatchObject({
      view: { kind: 'home' },
      modal: null,
      overlay: null,
      editingId: null,
      toasts: [],
    });

    await userEvent.setup().click(await signInButton());
    await screen.findByRole('main');
    expect(container.querySelector('[data-composer]')).toBeNull();
    expect(container.querySelector('.sc-overlay, .overlay')).toBeNull();
    expect(await screen.findByText('Починить вход')).toBeTruthy();
  });

  it('signs in through the gate and mounts the app', async () => {
    backend.handle('dravo_loopback_authorize', (args) => ({
      code: 'c',
      state: (args.request as { state: string }).state,
      redirectUri: 'http://127.0.0.1:5/oauth/callback',
    }));
    account.answer('POST', '/oauth/token', 200, { access_token: 'at', user: USER });
    const user = userEvent.setup();
    renderRoot();
    await user.click(await signInButton());
    expect(await screen.findByRole('main')).toBeTruthy();
    expect(useAuthStore.getState().user).toEqual(USER);
  });
});
