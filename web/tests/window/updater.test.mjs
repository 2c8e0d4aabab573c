// The page's update store against the real updater plugin: a manifest on a
// loopback stand-in, a program file signed with a minisign key the check
// makes, and a copy of the program that the install replaces. A file whose
// signature does not hold is refused; the signed one is installed with its
// progress; once installed, nothing is offered again.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

import { programPath } from './support/programs.mjs';
import { createSandbox } from './support/window-check.mjs';

const VERSION = '0.10.2';

/** A key pair made with the minisign tool, and a signer of files with it. */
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

// Keeps every state the update store takes, in order.
function recordUpdates() {
  window.__updates = [];
  window.__kelmUpdater.subscribe((s) => window.__updates.push(s.state));
  return window.__kelmUpdater.getState().state;
}

function updateStep(action) {
  const store = window.__kelmUpdater.getState();
  return (action === 'check' ? store.check() : store.downloadAndInstall()).then(
    () => window.__kelmUpdater.getState().state,
  );
}

test('the update store against the real updater plugin', async (t) => {
  const sandbox = createSandbox(t);
  const keys = minisignKeys(sandbox.root);
  const newProgram = `#!/bin/sh\n# kelm ${VERSION}\n${'echo kelm\n'.repeat(6000)}`;
  const file = (text) => ({ text, headers: { 'Content-Length': String(Buffer.byteLength(text)) } });

  const updates = await sandbox.standIn();
  updates.answer('GET /kelm/latest.json', {
    json: {
      version: VERSION,
      notes: '- быстрее\n- надёжнее',
      pub_date: '2026-12-21T12:00:00Z',
      url: updates.url(`/kelm/kelm-${VERSION}`),
      signature: keys.sign(newProgram, `version:${VERSION}`),
    },
  });
  // The first download is not the file that was signed.
  updates.answerOnce(`GET /kelm/kelm-${VERSION}`, file(`${newProgram}# tampered\n`));
  updates.answer(`GET /kelm/kelm-${VERSION}`, file(newProgram));
  sandbox.env.KELM_UPDATE_ENDPOINT = updates.url('/kelm/latest.json');
  sandbox.env.KELM_UPDATE_PUBKEY = Buffer.from(keys.publicKey).toString('base64');

  const built = statSync(programPath('kelm'));
  const program = sandbox.programCopy();
  const original = readFileSync(program);
  const kelm = await sandbox.launch({ program });
  assert.deepEqual(await kelm.run(recordUpdates), { kind: 'idle' });
  const manifestReads = () => updates.requestsTo('GET /kelm/latest.json').length;

  await t.test('a check offers the newer version with its notes', async () => {
    assert.deepEqual(await kelm.runAsync(updateStep, 'check'), {
      kind: 'available',
      version: VERSION,
      notes: '- быстрее\n- надёжнее',
    });
    const offered = await kelm.invoke('plugin:updater|check');
    assert.deepEqual([offered.currentVersion, offered.version], ['0.10.1', VERSION]);
  });

  await t.test('a file whose signature does not hold is refused and nothing changes', async () => {
    const state = await kelm.runAsync(updateStep, 'install');
    assert.equal(state.kind, 'error');
    assert.match(state.message, /minisign|signature/i);
    assert.ok(readFileSync(program).equals(original), 'the program file is untouched');
  });

  await t.test('the signed file is downloaded with progress and installed over the program', async () => {
    await kelm.run(() => (window.__updates = []));
    assert.deepEqual(await kelm.runAsync(updateStep, 'install'), { kind: 'installed' });
    const seen = await kelm.run(() => window.__updates);
    const percents = seen.filter((s) => s.kind === 'downloading').map((s) => s.percent);
    assert.equal(percents[0], 0);
    assert.equal(percents.at(-1), 100);
    assert.deepEqual([...percents].sort((a, b) => a - b), percents, 'the percent only grows');
    assert.equal(seen.at(-1).kind, 'installed');
    assert.equal(readFileSync(program, 'utf8'), newProgram);
    assert.equal(statSync(program).mode & 0o777, 0o755);
    const after = statSync(programPath('kelm'));
    assert.deepEqual([after.ino, after.size, after.mtimeMs], [built.ino, built.size, built.mtimeMs]);
  });

  await t.test('once installed, a check and a second install offer nothing again', async () => {
    const reads = manifestReads();
    assert.deepEqual(await kelm.runAsync(updateStep, 'check'), { kind: 'installed' });
    assert.deepEqual(await kelm.runAsync(updateStep, 'install'), { kind: 'installed' });
    assert.equal(manifestReads(), reads);
    assert.equal(updates.requestsTo(`GET /kelm/kelm-${VERSION}`).length, 2);
  });
});
