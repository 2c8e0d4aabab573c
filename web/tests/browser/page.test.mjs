// The built page in a real browser (Debian's Chromium through playwright-core),
// with a stand-in for the desktop's script-message handler.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, readdirSync, readFileSync } from 'node:fs';
import { mkdir } from 'node:fs/promises';
import { dirname, join, resolve } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { fileURLToPath } from 'node:url';

import { chromium } from 'playwright-core';

import { serveDist } from './serve-dist.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const dist = resolve(process.env.KELM_WEB_DIST ?? join(here, '../../dist'));

function findChromium() {
  if (process.env.KELM_CHROMIUM) return process.env.KELM_CHROMIUM;
  if (existsSync('/usr/bin/chromium')) return '/usr/bin/chromium';
  return execFileSync('sh', ['-c', 'command -v chromium'], { encoding: 'utf8' }).trim();
}

const CHROMIUM_FLAGS = [
  '--headless',
  '--disable-gpu',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
  '--no-first-run',
];

// Runs in the page before its scripts: answers like the desktop backend, with
// the given secrets in its secret store and one session in its registry.
function stubBridge(secrets) {
  window.__bridgeCalls = [];
  const row = {
    id: 's1', title: 'Починить вход', kind: 'Issue', key: 'DRAVO-7', repos: [], autonomy: 'safe',
    model: 'opus', phase: 'exec', status_word: 'paused', prev_status_word: '', status_text: '',
    claude_session_id: '', tab: 'sessions', created_at: 1760000000, last_activity: 1760000000,
    labels: [], project_name: '', initiative: '', linear_state: '', priority: 0, workdir: '/srv',
    session_type: 'task',
  };
  const credit = { used: 0, total: 1000, limited: false, limited_until: null, reset_hint: null };
  const answers = {
    'plugin:app|version': '0.0.0',
    'plugin:updater|check': null,
    'plugin:store|load': 1,
    'plugin:store|get': [null, false],
    list_sessions: [row],
    snapshot_now: { run_id: 'desktop', seq: 1, sessions: [], pending: [], waiting: 0, credit },
    list_views: [],
    get_view_display: null,
    linear_tree: [],
  };
  const answer = (cmd, args) => {
    if (cmd === 'secret_get') return { ok: true, value: secrets[args.name] ?? null };
    if (cmd === 'secret_set') {
      secrets[args.name] = args.value;
      return { ok: true, value: null };
    }
    return cmd in answers
      ? { ok: true, value: answers[cmd] }
      : { ok: false, error: `no answer for ${cmd}` };
  };
  window.webkit = {
    messageHandlers: {
      kelm: {
        postMessage: async (message) => {
          window.__bridgeCalls.push(JSON.parse(JSON.stringify(message)));
          return answer(message.cmd, message.args);
        },
      },
    },
  };
}

const USER = { id: 'u-1', email: 'op@example.test', display_name: 'Operator' };

// The settings file points the page at the account service stand-in that the
// same server runs under /api.
const ROUTES = {
  '/settings.json': (request) => ({
    body: { SIGN_IN_BASE_URL: `http://${request.headers.host}`, SIGN_IN_MARK: 'T' },
  }),
  '/api/v1/me': (request) =>
    request.headers.authorization === 'Bearer at' ? { body: { user: USER } } : { status: 401 },
};

describe('the built web files', () => {
  it('are the page, two hashed scripts and a hashed stylesheet, and the page names them', () => {
    const assets = readdirSync(join(dist, 'assets')).sort();
    assert.deepEqual(readdirSync(dist).sort(), ['assets', 'index.html']);
    assert.equal(assets.length, 3, `assets: ${assets.join(', ')}`);
    for (const name of assets) assert.match(name, /^index-[A-Za-z0-9_-]{8}\.(js|css)$/);
    assert.equal(assets.filter((n) => n.endsWith('.css')).length, 1);

    const page = readFileSync(join(dist, 'index.html'), 'utf8');
    assert.match(page, /<html lang="en">/);
    assert.match(page, /<meta charset="UTF-8" \/>/);
    assert.match(page, /<meta name="viewport" content="width=device-width, initial-scale=1.0" \/>/);
    assert.match(page, /<title>kelm<\/title>/);
    assert.match(page, /<body>\s*<div id="root"><\/div>\s*<\/body>/);
    const main = page.match(/<script type="module" crossorigin src="\/assets\/(index-[^"]+\.js)"><\/script>/);
    const css = page.match(/<link rel="stylesheet" crossorigin href="\/assets\/(index-[^"]+\.css)">/);
    assert.ok(main && assets.includes(main[1]), 'the page names the main script');
    assert.ok(css && assets.includes(css[1]), 'the page names the stylesheet');
  });
});

describe('the page in Chromium', () => {
  let browser;
  let server;

  before(async () => {
    server = await serveDist(dist, ROUTES);
    browser = await chromium.launch({
      executablePath: findChromium(),
      headless: true,
      chromiumSandbox: process.getuid?.() !== 0,
      args: CHROMIUM_FLAGS,
      timeout: 60_000,
    });
  });

  after(async () => {
    await browser?.close();
    await server?.close();
  });

  async function openPage(secrets) {
    const page = await browser.newPage();
    const problems = [];
    page.on('pageerror', (error) => problems.push(`pageerror: ${error.message}`));
    page.on('console', (m) => m.type() === 'error' && problems.push(`console: ${m.text()}`));
    await page.addInitScript(stubBridge, secrets);
    await page.goto(`${server.url}/index.html`);
    return { page, problems };
  }

  it('shows the login gate with the served mark when no session is stored', async () => {
    const { page, problems } = await openPage({});
    await page.getByRole('button', { name: 'Sign in with Dravo' }).waitFor({ timeout: 30_000 });
    assert.equal(await page.locator('.lg-mark').textContent(), 'T');
    const width = await page.locator('.lg-card').evaluate((e) => getComputedStyle(e).minWidth);
    assert.equal(width, '340px', 'the gate stylesheet is applied');
    assert.deepEqual(await page.evaluate(() => window.__bridgeCalls), [
      { cmd: 'secret_get', args: { name: 'kelm:dravo:dravo_access' } },
      { cmd: 'secret_get', args: { name: 'kelm:dravo:dravo_refresh' } },
    ]);
    assert.deepEqual(problems, []);
    await page.close();
  });

  it('signs in to the app shell, which loads the sessions, takes snapshots and checks for updates', async () => {
    const { page, problems } = await openPage({
      'kelm:dravo:dravo_access': 'at',
      'kelm:dravo:dravo_refresh': 'rt',
    });

    await page.locator('.app-shell .srow', { hasText: 'Починить вход' }).waitFor({ timeout: 30_000 });
    assert.equal(await page.title(), 'kelm');
    assert.equal(await page.locator('.titlebar .tt').textContent(), 'kelm');
    assert.equal(await page.locator('.tb-user-name').textContent(), 'Operator');
    const look = await page.evaluate(() => [
      document.documentElement.dataset.platform,
      getComputedStyle(document.body).backgroundColor,
    ]);
    assert.deepEqual(look, ['other', 'rgb(21, 23, 28)'], 'the platform is marked and the stylesheet applied');

    await page.evaluate(() =>
      window.__kelmIpc.deliver(
        JSON.stringify({
          event: 'kelm://snapshot',
          payload: {
            run_id: 'desktop', seq: 5, sessions: [], pending: [], waiting: 0,
            credit: { used: 950, total: 1000, limited: false, limited_until: null, reset_hint: null },
          },
        }),
      ),
    );
    await page.locator('.sub.low', { hasText: 'лимит близко' }).waitFor({ timeout: 10_000 });

    // The silent update check of the shell fetched the updater's own script
    // and found nothing newer.
    await page.waitForFunction(() => window.__kelmUpdater.getState().state.kind === 'up_to_date');
    const scripts = server.requested.filter((p) => p.endsWith('.js'));
    assert.equal(new Set(scripts).size, 2, `scripts fetched: ${scripts.join(', ')}`);

    const commands = await page.evaluate(() => window.__bridgeCalls.map((c) => c.cmd));
    assert.deepEqual(commands.slice(0, 5), [
      'secret_get',
      'secret_get',
      'secret_get',
      'secret_get',
      'secret_set',
    ]);
    for (const cmd of ['list_sessions', 'snapshot_now', 'plugin:app|version', 'list_views', 'linear_tree']) {
      assert.equal(commands.filter((c) => c === cmd).length, 1, `${cmd} once`);
    }

    if (process.env.KELM_ARTIFACT_DIR) {
      await mkdir(process.env.KELM_ARTIFACT_DIR, { recursive: true });
      await page.screenshot({ path: join(process.env.KELM_ARTIFACT_DIR, 'web-page.png') });
    }
    assert.deepEqual(problems, []);
    await page.close();
  });
});
