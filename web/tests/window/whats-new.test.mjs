// What's new is shown once per version: with a fresh ui.json the signed-in
// window opens "Что нового в kelm <version>" with that version's section of
// the built-in changelog, records the version in ui.json, and a restart on
// the same data does not show it again.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { programVersion } from './support/programs.mjs';
import { createSandbox, waitForApp } from './support/window-check.mjs';

test("what's new shows once, and not after a restart", async (t) => {
  const sandbox = createSandbox(t);
  await sandbox.signIn({ whatsNewSeen: false });
  const version = programVersion();

  const first = await sandbox.launch();
  await waitForApp(first);
  await first.waitForSelector('.modal-host[data-modal-kind="whatsnew"]');
  assert.equal(await first.invoke('plugin:app|version'), version, 'the page and the program agree on the version');
  assert.equal(await first.text('.modal .lm-title'), `Что нового в kelm ${version}`);
  const items = await first.run(() => [...document.querySelectorAll('.modal .wn-list li')].map((li) => li.textContent));
  assert.ok(items.length >= 2, `the section's bullets: ${JSON.stringify(items)}`);
  assert.ok(items.every((item) => item !== '' && !item.startsWith('-')), 'one item a bullet, without its dash');
  assert.equal(sandbox.readUiSettings().lastSeenWhatsNewVersion, version, 'recorded as soon as it shows');

  await first.press('Escape');
  await first.waitFor(() => !document.querySelector('.modal-host'));
  await sandbox.stop(first);

  const second = await sandbox.launch();
  await waitForApp(second);
  // The start-up has read the version and the setting by the time the title bar shows the user.
  await second.waitForSelector('.tb-user');
  await new Promise((resolve) => setTimeout(resolve, 1000));
  assert.equal(await second.count('.modal-host'), 0, 'not offered again for the same version');
});
