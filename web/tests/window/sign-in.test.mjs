// The sign-in in the real window, against a stand-in account service and the
// sandbox's own Secret Service: the gate while the session is checked, a whole
// sign-in through the loopback callback with a scripted browser, the tokens
// in the Secret Service, a restart that starts signed in, a cancel, the
// offline start from the cached user, and the page's secure context.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { browserFollows, startAccountService, WINDOW_USER } from './support/account-service.mjs';
import { SIGN_IN_SECRET_PREFIX } from './support/sandbox.mjs';
import { eventually } from './support/wait.mjs';
import { createSandbox, launchKelm, waitForApp } from './support/window-check.mjs';

const SIGN_IN_BUTTON = '.login-gate button.btn.primary.lg';
const KEYS = ['dravo_access', 'dravo_refresh', 'dravo_expires_at', 'dravo_user'];

// What the gate shows: the wait row's text, the buttons and the error block.
function gateState() {
  const gate = document.querySelector('.login-gate');
  if (!gate) return null;
  return {
    wait: gate.querySelector('.lg-wait')?.textContent ?? null,
    buttons: [...gate.querySelectorAll('button')].map((b) => b.textContent),
    error: gate.querySelector('.lg-error')?.textContent ?? null,
  };
}

async function storedSecrets(sandbox) {
  const secrets = await sandbox.secretService();
  const entries = {};
  for (const key of KEYS) entries[key] = await secrets.lookup(SIGN_IN_SECRET_PREFIX + key);
  return entries;
}

test('the gate checks the stored session first, then offers the sign-in', async (t) => {
  const sandbox = createSandbox(t);
  const { account } = await sandbox.signIn();
  // A profile read that takes its time, then refuses: the stored session is
  // no good, so the page signs out without a word.
  account.service.answer('GET /api/v1/me', { status: 401, json: { error: 'unauthorized' }, delayMs: 1500 });
  account.service.answer('POST /api/v1/auth/refresh', { status: 401, json: { error: 'unauthorized' } });
  const kelm = await sandbox.launch();

  assert.equal(await kelm.run(() => window.isSecureContext), true);
  assert.equal(await kelm.run(() => typeof crypto.subtle.digest), 'function');
  assert.deepEqual(await kelm.waitFor(gateState), { wait: 'проверяем сессию…', buttons: [], error: null });
  assert.deepEqual(await kelm.computedStyle('.lg-card', ['min-width', 'padding', 'border-radius', 'gap']), {
    'min-width': '340px',
    padding: '44px 48px',
    'border-radius': '15px',
    gap: '8px',
  });
  assert.deepEqual(await kelm.computedStyle('.lg-mark', ['width', 'border-radius', 'font-size', 'background-image']), {
    width: '56px',
    'border-radius': '16px',
    'font-size': '20px',
    'background-image': 'linear-gradient(120deg, rgb(47, 123, 255), rgb(90, 77, 255))',
  });
  assert.deepEqual(await kelm.computedStyle('.lg-spinner', ['animation-name', 'animation-duration', 'width']), {
    'animation-name': 'lg-spin',
    'animation-duration': '0.8s',
    width: '14px',
  });
  assert.equal(await kelm.attribute('.login-gate', 'data-kelm-drag-region'), '');
  assert.deepEqual(
    await kelm.run(() =>
      [...document.querySelectorAll('.lg-card > *')].slice(0, 3).map((e) => [e.className, e.textContent]),
    ),
    [
      ['lg-mark', 'K'],
      ['lg-name', 'kelm'],
      ['lg-sub', 'Pellion — оркестратор роя агентов'],
    ],
  );
  await kelm.waitForSelector(SIGN_IN_BUTTON);
  assert.deepEqual(await kelm.run(gateState), { wait: null, buttons: ['Sign in with Dravo'], error: null });
  // Signed out for good: the refresh token was revoked and the keys are gone.
  assert.equal(account.service.requestsTo('POST /api/v1/auth/logout').length, 1);
  assert.deepEqual(await storedSecrets(sandbox), {
    dravo_access: null,
    dravo_refresh: null,
    dravo_expires_at: null,
    dravo_user: null,
  });
});

test('a whole sign-in ends on the app, keeps the tokens and survives a restart', async (t) => {
  const sandbox = createSandbox(t);
  await sandbox.secretService();
  const account = await startAccountService(sandbox);
  sandbox.env.KELM_SIGN_IN_BASE_URL = account.baseUrl;
  const kelm = await sandbox.launch();
  await kelm.click(SIGN_IN_BUTTON);

  const authorize = new URL(await eventually(() => sandbox.opened()[0], { message: 'the authorize address at xdg-open' }));
  assert.equal(`${authorize.origin}${authorize.pathname}`, account.service.url('/api/oauth/authorize'));
  const query = Object.fromEntries(authorize.searchParams);
  assert.deepEqual(Object.keys(query), [
    'response_type',
    'client_id',
    'redirect_uri',
    'code_challenge',
    'code_challenge_method',
    'state',
    'prompt',
    'scope',
  ]);
  assert.equal(query.client_id, 'dr_client_KELMDESKTOPWEBUI');
  assert.match(query.redirect_uri, /^http:\/\/127\.0\.0\.1:\d+\/oauth\/callback$/);
  assert.equal(query.scope, 'openid profile email');
  assert.deepEqual(await kelm.run(gateState), { wait: 'ждём браузер…', buttons: ['Отмена'], error: null });

  const back = await browserFollows(authorize.href);
  assert.equal(back.status, 200);
  assert.ok(back.url.startsWith(query.redirect_uri), back.url);
  assert.match(back.text, /Вход выполнен/);

  await waitForApp(kelm);
  const [exchange] = account.service.requestsTo('POST /api/oauth/token');
  assert.equal(exchange.origin, 'kelm://localhost');
  assert.deepEqual(Object.keys(exchange.body), ['grant_type', 'client_id', 'redirect_uri', 'code', 'code_verifier']);
  const issued = account.service.requestsTo('GET /api/v1/me');
  assert.equal(issued.length, 0, 'the token answer carried the user');
  const stored = await storedSecrets(sandbox);
  assert.match(stored.dravo_access, /^access-\d+$/);
  assert.match(stored.dravo_refresh, /^refresh-\d+$/);
  assert.ok(Date.parse(stored.dravo_expires_at) > Date.now());
  assert.deepEqual(JSON.parse(stored.dravo_user), WINDOW_USER);

  await t.test('after a restart the app starts signed in, without the sign-in button', async () => {
    await sandbox.stop(kelm);
    const again = await sandbox.launch();
    const first = await again.waitFor(() => {
      if (document.querySelector('.login-gate button')) return 'the sign-in button';
      const app = document.querySelector('#root > *');
      return app && !app.classList.contains('login-gate') ? 'the app' : null;
    });
    assert.equal(first, 'the app');
    const profile = account.service.requestsTo('GET /api/v1/me');
    assert.equal(profile.length, 1);
    assert.equal(profile[0].headers.authorization, `Bearer ${stored.dravo_access}`);
    assert.equal(sandbox.opened().length, 1, 'no second sign-in');
  });
});

test('"Отмена" during the browser wait returns to the button with no message', async (t) => {
  const sandbox = createSandbox(t);
  await sandbox.secretService();
  const account = await startAccountService(sandbox);
  sandbox.env.KELM_SIGN_IN_BASE_URL = account.baseUrl;
  const kelm = await sandbox.launch();
  await kelm.click(SIGN_IN_BUTTON);
  const authorize = new URL(await eventually(() => sandbox.opened()[0], { message: 'the authorize address' }));
  await kelm.waitFor(() => document.querySelector('.login-gate button')?.textContent === 'Отмена');

  await kelm.click('.login-gate button.btn.ghost');
  await kelm.waitForSelector(SIGN_IN_BUTTON);
  assert.deepEqual(await kelm.run(gateState), { wait: null, buttons: ['Sign in with Dravo'], error: null });
  assert.equal(await kelm.count('.lg-error'), 0);
  // The loopback listener is closed: a late browser finds nobody there.
  await assert.rejects(browserFollows(authorize.href));
  assert.equal(account.service.requestsTo('POST /api/oauth/token').length, 0);
});

test('offline with a cached user starts signed in; without one the gate says why', async (t) => {
  const kelm = await launchKelm(t, { signedIn: true });
  // The same start once more, now with the account service out of reach.
  const sandbox = kelm.sandbox;
  await sandbox.stop(kelm);
  sandbox.env.KELM_SIGN_IN_BASE_URL = 'http://127.0.0.1:9';
  const offline = await sandbox.launch();
  await waitForApp(offline);
  assert.equal(await offline.count('.login-gate'), 0);
  assert.deepEqual(JSON.parse((await storedSecrets(sandbox)).dravo_user), WINDOW_USER);

  await t.test('offline without a cached user: the gate with the offline message', async () => {
    await sandbox.stop(offline);
    await (await sandbox.secretService()).clear(`${SIGN_IN_SECRET_PREFIX}dravo_user`);
    const gate = await sandbox.launch();
    await gate.waitForSelector('.lg-error');
    assert.deepEqual(await gate.run(gateState), {
      wait: null,
      buttons: ['Sign in with Dravo'],
      error: 'Нет сети — вход появится при подключении.',
    });
    assert.deepEqual(await gate.computedStyle('.lg-error', ['max-width', 'color', 'font-size', 'border-top-color']), {
      'max-width': '340px',
      color: 'rgb(255, 107, 107)',
      'font-size': '12px',
      'border-top-color': 'rgba(229, 72, 72, 0.3)',
    });
    // The tokens stay for the next start with network.
    assert.match((await storedSecrets(sandbox)).dravo_access, /^access-\d+$/);
  });
});
