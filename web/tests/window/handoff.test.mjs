// The handoff picker in the real window: notes seeded in the repositories'
// .handoff folders are listed newest first with their age and brief line;
// resuming one starts the fake agent in that repository with
// "/linear:resume <issue>" and opens the new session; a resume that ends
// after the picker was closed leaves the modal opened since then alone.
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, utimesSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import webdriver from 'selenium-webdriver';

import { eventually } from './support/wait.mjs';
import { agentMessages } from './support/session-screen.mjs';
import { createSandbox, waitForApp } from './support/window-check.mjs';

const { By } = webdriver;

/** A note as the program writes it when a session is handed off. */
function writeNote(projects, repo, issue, ageSeconds) {
  const folder = join(projects, repo, '.handoff');
  mkdirSync(folder, { recursive: true });
  const path = join(folder, `${issue}.md`);
  writeFileSync(
    path,
    [
      `# Handoff ${issue}`,
      '',
      `- сессия: Работа над ${issue}`,
      '- статус: paused · фаза exec',
      `- репо: ${repo}`,
      '- источник: kelm (авто-сохранение при выходе из сессии)',
      '',
    ].join('\n'),
  );
  const when = Date.now() / 1000 - ageSeconds;
  utimesSync(path, when, when);
  return path;
}

async function openPicker(kelm) {
  await kelm.press('Control+k');
  await kelm.waitForSelector('.modal .m-search input');
  await kelm.driver.findElement(By.xpath('//div[contains(@class, "m-item")][.//span[@class="m-t" and text()="Resume из handoff"]]')).click();
  await kelm.waitForSelector('.modal-host[data-modal-kind="handoff"] .ho-row');
}

const rowTexts = (kelm) =>
  kelm.run(() =>
    [...document.querySelectorAll('.ho-row')].map((row) => ({
      head: [...row.querySelector('.ho-h').children].map((part) => part.textContent),
      brief: row.querySelector('.ho-brief').textContent,
      button: row.querySelector('button').textContent,
    })),
  );

test('the handoff picker lists the notes and resumes one', async (t) => {
  const sandbox = createSandbox(t);
  const projects = join(sandbox.home, 'projects');
  writeNote(projects, 'kelm-app', 'DRAVO-7', 2 * 3600);
  writeNote(projects, 'site', 'DRAVO-3', 3 * 86_400);
  sandbox.env.KELM_PROJECTS_DIR = projects;
  sandbox.env.FAKE_CLAUDE_RECORD = join(sandbox.logs, 'agent');
  await sandbox.signIn();
  const kelm = await sandbox.launch();
  await waitForApp(kelm);

  await t.test('the notes are listed newest first with their age and brief line', async () => {
    await openPicker(kelm);
    assert.deepEqual(await rowTexts(kelm), [
      {
        head: ['DRAVO-7', 'kelm-app', '2ч назад'],
        brief: ' · - сессия: Работа над DRAVO-7 · - статус: paused · фаза exec',
        button: 'Resume',
      },
      {
        head: ['DRAVO-3', 'site', '3д назад'],
        brief: ' · - сессия: Работа над DRAVO-3 · - статус: paused · фаза exec',
        button: 'Resume',
      },
    ]);
  });

  await t.test('Resume starts the agent in the repository with /linear:resume and opens the session', async () => {
    await kelm.click('.ho-row:nth-child(1) button');
    await kelm.waitForSelector('.back-btn');
    assert.equal(await kelm.count('.modal-host'), 0, 'the picker closed');
    await kelm.waitFor(() =>
      [...document.querySelectorAll('.toast')].some(
        (toast) => toast.querySelector('.t-tt')?.textContent === 'Resume' && toast.querySelector('.t-bd')?.textContent === 'DRAVO-7 · /linear:resume в kelm-app',
      ),
    );
    await eventually(() => agentMessages(sandbox).includes('/linear:resume DRAVO-7'), {
      message: 'the fake agent read /linear:resume DRAVO-7',
    });
    assert.equal(readFileSync(join(sandbox.logs, 'agent.cwd'), 'utf8'), join(projects, 'kelm-app'));
    const session = (await kelm.invoke('list_sessions')).find((row) => row.key === 'DRAVO-7');
    assert.deepEqual([session.title, session.kind, session.repos], ['resume DRAVO-7', 'Issue', ['kelm-app']]);
  });

  await t.test('a resume that ends after the picker closed leaves the settings window open', async () => {
    await kelm.click('.back-btn');
    await kelm.waitFor(() => !document.querySelector('.back-btn'));
    // handoff_resume is held in the page until the check lets it go.
    await kelm.run(() => {
      const bridge = window.webkit.messageHandlers.kelm;
      const send = bridge.postMessage;
      const held = [];
      window.__releaseResume = () => held.splice(0).forEach((release) => release());
      bridge.postMessage = (message) =>
        message.cmd === 'handoff_resume'
          ? new Promise((resolve) => held.push(() => resolve(send.call(bridge, message))))
          : send.call(bridge, message);
    });
    await openPicker(kelm);
    await kelm.click('.ho-row:nth-child(2) button');
    await kelm.waitFor(() => document.querySelector('.ho-row:nth-child(2) button')?.textContent === 'поднимаю…');
    await kelm.click('.lm-foot .btn.ghost');
    await kelm.waitFor(() => !document.querySelector('.modal-host'));
    await kelm.click('.tb-user');
    await kelm.waitForSelector('.modal-host[data-modal-kind="settings"]');

    await kelm.run(() => window.__releaseResume());
    await eventually(async () => (await kelm.invoke('list_sessions')).some((row) => row.key === 'DRAVO-3'), {
      message: 'the late resume created its session',
    });
    await kelm.waitFor(() =>
      [...document.querySelectorAll('.toast .t-bd')].some((body) => body.textContent === 'DRAVO-3 · /linear:resume в site'),
    );
    assert.equal(await kelm.attribute('.modal-host', 'data-modal-kind'), 'settings', 'the settings window stays open');
  });
});
