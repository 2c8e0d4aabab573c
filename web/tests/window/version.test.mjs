// The version the UI shows is the program's own, the one its updater compares
// with: the main store reads it from the shell's `plugin:app|version`, and
// the engine's core_version (pinned at "0.0.0") is no longer shown.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { createSandbox } from './support/window-check.mjs';

test('the UI version is the current version of the updater check', async (t) => {
  const sandbox = createSandbox(t);
  const updates = await sandbox.standIn();
  // A newer build on offer, so the check reports the version it compared with.
  // Its signature is read only when downloading, which this check never does.
  updates.answer('GET /kelm/latest.json', {
    json: {
      version: '99.0.0',
      pub_date: '2026-01-01T00:00:00Z',
      url: updates.url('/kelm/kelm-99.0.0.bin'),
      signature: 'unused',
    },
  });
  sandbox.env.KELM_UPDATE_ENDPOINT = updates.url('/kelm/latest.json');
  const kelm = await sandbox.launch();
  await kelm.waitForSelector('#root > *');

  // The same command, from the page, that the main store's start-up makes.
  const uiVersion = await kelm.invoke('plugin:app|version');
  // The update check as the update store makes it, through the page's updater script.
  const update = await kelm.runAsync(async () => (await window.__kelmLoadUpdater()).check());

  assert.equal(update.version, '99.0.0');
  assert.equal(uiVersion, update.currentVersion);
  assert.match(uiVersion, /^\d+\.\d+\.\d+$/);
  assert.equal(await kelm.invoke('core_version'), '0.0.0');
  assert.equal(updates.requestsTo('GET /kelm/latest.json').length, 1);
});
