// The settings window in the real program: the update line through the real
// updater plugin against a local manifest (no update, an update on offer, its
// download with the percent, installed), one install however often
// "Обновить до" is pressed, a default folder of "/" that stays the root, and
// "Выйти", which returns to the login gate and removes the four secrets.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { join } from 'node:path';
import { test } from 'node:test';

import { programVersion } from './support/programs.mjs';
import { SIGN_IN_SECRET_PREFIX } from './support/sandbox.mjs';
import { eventually } from './support/wait.mjs';
import { createSandbox, waitForApp } from './support/window-check.mjs';

const NEXT = '0.10.2';

/** A minisign key pair made by the tool, and a signer of data with it. */
function minisignKeys(dir) {
  const pub = join(dir, 'update.pub');
  const sec = join(dir, 'update.key');
  execFileSync('minisign', ['-G', '-W', '-p', pub, '-s', sec], { stdio: 'ignore' });
  return {
    publicKey: readFileSync(pub, 'utf8'),
    sign(data, comment) {
      const file = join(dir, 'signed.bin');
      writeFileSync(file, data);
      execFileSync('minisign', ['-S', '-s', sec, '-m', file, '-t', comment], { stdio: 'ignore' });
      return readFileSync(`${file}.minisig`, 'utf8');
    },
  };
}

/**
 * Serves `body` on 127.0.0.1: the first quarter at once, the rest once
 * `release()` is called, so the download can be seen under way.
 */
async function startSlowFile(body) {
  let release = () => {};
  const released = new Promise((resolve) => (release = resolve));
  const requests = [];
  const server = createServer((request, response) => {
    requests.push(request.url);
    response.writeHead(200, { 'Content-Length': String(body.length), 'Content-Type': 'application/octet-stream' });
    response.write(body.subarray(0, body.length / 4));
    released.then(() => response.end(body.subarray(body.length / 4)));
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    url: (path) => `http://127.0.0.1:${server.address().port}${path}`,
    requests,
    release,
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}

const updaterLine = (kelm) => kelm.run(() => document.querySelector('.st-updater')?.textContent ?? null);

async function openSettings(kelm) {
  if ((await kelm.count('.modal-host')) > 0) {
    await kelm.press('Escape');
    await kelm.waitFor(() => !document.querySelector('.modal-host'));
  }
  await kelm.click('.tb-user');
  await kelm.waitForSelector('.modal-host[data-modal-kind="settings"] .st-updater');
}

test('the settings window', async (t) => {
  const sandbox = createSandbox(t);
  const keys = minisignKeys(sandbox.root);
  const program = Buffer.from(`#!/bin/sh\n# kelm ${NEXT}\n${'echo kelm\n'.repeat(20_000)}`);
  const file = await startSlowFile(program);
  t.after(() => file.close());

  const updates = await sandbox.standIn();
  const manifest = (version) => ({
    json: {
      version,
      notes: '- быстрее',
      pub_date: '2026-12-21T12:00:00Z',
      url: file.url(`/kelm-${version}`),
      signature: keys.sign(program, `version:${version}`),
    },
  });
  // The shell's silent check at start fails, which leaves the line idle;
  // then the running version is the newest.
  updates.answerOnce('GET /kelm/latest.json', { status: 503, json: { error: 'later' } });
  updates.answer('GET /kelm/latest.json', manifest(programVersion()));
  sandbox.env.KELM_UPDATE_ENDPOINT = updates.url('/kelm/latest.json');
  sandbox.env.KELM_UPDATE_PUBKEY = Buffer.from(keys.publicKey).toString('base64');
  const { user } = await sandbox.signIn();
  const kelm = await sandbox.launch({ program: sandbox.programCopy() });
  await waitForApp(kelm);
  const manifestReads = () => updates.requestsTo('GET /kelm/latest.json').length;

  await t.test('the update line: current version, then no update', async () => {
    await kelm.waitFor(() => document.querySelector('.tb-user') !== null);
    await eventually(() => manifestReads() === 1, { message: 'the silent check at start' });
    await openSettings(kelm);
    assert.equal(await updaterLine(kelm), `Обновления · текущая ${programVersion()}Проверить обновления`);
    await kelm.click('.st-updater .btn');
    await kelm.waitFor(() => document.querySelector('.st-updater')?.textContent.includes('у вас последняя версия'));
    assert.equal(await updaterLine(kelm), 'Обновления · у вас последняя версияПроверить обновления');
  });

  await t.test('an update on offer, downloaded with its percent once however often pressed, then installed', async () => {
    updates.answer('GET /kelm/latest.json', manifest(NEXT));
    await kelm.click('.st-updater .btn');
    await kelm.waitFor((v) => document.querySelector('.st-updater')?.textContent.includes(`доступна ${v}`), { args: [NEXT] });
    assert.equal(await updaterLine(kelm), `Обновления · доступна ${NEXT}Обновить до ${NEXT}`);
    assert.equal(await kelm.attribute('.st-updater .btn', 'class'), 'btn approve');

    // The install checks the manifest again first; held back, that check is
    // still running when the button is pressed a second time.
    const reads = manifestReads();
    updates.answerOnce('GET /kelm/latest.json', { ...manifest(NEXT), delayMs: 800 });
    await kelm.click('.st-updater .btn');
    // The button is disabled at once; the store itself, asked again while
    // its install runs (as the title bar or any other caller might), ignores it.
    assert.equal(await kelm.run(() => document.querySelector('.st-updater .btn')?.disabled), true);
    await kelm.click('.st-updater .btn').catch(() => {});
    await kelm.run(() => void window.__kelmUpdater.getState().downloadAndInstall());
    await kelm.waitFor(() => /загрузка… \d+%$/.test(document.querySelector('.st-updater')?.textContent ?? ''), { timeout: 20_000 });
    const line = await updaterLine(kelm);
    const percent = Number(/(\d+)%$/.exec(line)[1]);
    assert.ok(percent >= 0 && percent < 100, line);
    assert.equal(await kelm.count('.st-updater .btn'), 0, 'no button while downloading');

    file.release();
    await kelm.waitFor(() => document.querySelector('.st-updater')?.textContent.includes('установлено'), { timeout: 20_000 });
    assert.equal(await updaterLine(kelm), 'Обновления · установлено — перезапустите kelm');
    assert.equal(file.requests.length, 1, 'the file is downloaded once');
    assert.equal(manifestReads(), reads + 1, 'one check for the one install');
    assert.equal(readFileSync(sandbox.programCopy()).equals(program), true, 'installed over the program');
  });

  await t.test('a default folder of "/" stays the root', async () => {
    await openSettings(kelm);
    await kelm.waitFor(() => document.activeElement?.classList.contains('ve-input'));
    await kelm.press('Control+a');
    await kelm.type('/');
    await kelm.press('Enter');
    await kelm.waitFor(() => !document.querySelector('.modal-host'));
    await kelm.waitFor(() => [...document.querySelectorAll('.toast .t-bd')].some((b) => b.textContent === 'дефолтная папка: /'));
    assert.equal(sandbox.readUiSettings().defaultWorkdir, '/');
    await kelm.press('c');
    await kelm.waitForSelector('.modal-host[data-modal-kind="create"]');
    assert.equal(await kelm.run(() => document.querySelector('.cv-stepper input[aria-label="Папка"]').value), '/');
    await kelm.press('Escape');
    await kelm.waitFor(() => !document.querySelector('.modal-host'));
  });

  await t.test('"Выйти" returns to the login gate and removes the four secrets', async () => {
    const secrets = await sandbox.secretService();
    const names = ['dravo_access', 'dravo_refresh', 'dravo_expires_at', 'dravo_user'].map((key) => SIGN_IN_SECRET_PREFIX + key);
    assert.equal(JSON.parse(await secrets.lookup(names[3])).id, user.id, 'signed in before');
    await openSettings(kelm);
    assert.equal(await kelm.text('.st-account-name'), user.display_name);
    await kelm.click('.st-account .btn.deny');
    await kelm.waitForSelector('.login-gate');
    await kelm.waitFor(() => document.querySelector('.login-gate button')?.textContent === 'Sign in with Dravo');
    for (const name of names) assert.equal(await secrets.lookup(name), null, `${name} removed`);
  });
});
