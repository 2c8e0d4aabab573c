// The composer in the real window: a PNG dropped on its box and one pasted
// into its field (a file the web view hands over without a type, named .png)
// reach the live agent as base64 image blocks of the operator's message; "@"
// lists the work folder and goes on into a folder; a file dropped anywhere
// else is cancelled so that it never replaces the page; and each session
// keeps its own draft when the screen goes straight to another one.
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

import { dispatchFile } from './support/page-events.mjs';
import { composerText, openSession, sendFromComposer, sessionRow, workdirFor } from './support/session-screen.mjs';
import { eventually } from './support/wait.mjs';
import { createSandbox, waitForApp } from './support/window-check.mjs';

const SESSION = 's-1700000000-1';
// A 1x1 PNG.
const PNG_BASE64 = 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==';

/** The image blocks of the operator's messages the fake agent read. */
function agentImages(sandbox) {
  return sandbox
    .agentStdin()
    .filter((line) => line?.type === 'user' && Array.isArray(line.message?.content))
    .map((line) => ({
      text: line.message.content.filter((b) => b.type === 'text').map((b) => b.text).join(''),
      images: line.message.content.filter((b) => b.type === 'image').map((b) => b.source),
    }));
}

test('the composer in the real window', async (t) => {
  const sandbox = createSandbox(t);
  const workdir = join(sandbox.home, 'work');
  mkdirSync(join(workdir, 'src', 'lib'), { recursive: true });
  writeFileSync(join(workdir, 'README.md'), '# work\n');
  writeFileSync(join(workdir, 'src', 'main.ts'), 'export {};\n');
  writeFileSync(join(workdir, 'src', 'lib', 'util.ts'), 'export {};\n');
  await sandbox.seed({
    sessions: [{ id: SESSION, title: 'Картинки', phase: 'exec', session_type: 'regular', workdir, tab: 'sessions' }],
  });
  await sandbox.signIn();
  const kelm = await sandbox.launch();
  await waitForApp(kelm);
  await kelm.waitForSelector('.app-shell .srow');
  await kelm.press('Enter');
  await kelm.waitForSelector('[data-composer]');
  // Opening a fresh regular session starts its agent.
  await eventually(async () => (await kelm.invoke('snapshot_now')).sessions.some((s) => s.key === SESSION), {
    message: 'the agent of the session runs',
  });

  await t.test('a PNG dropped on the box is sent with the text', async () => {
    const dropped = await kelm.run(dispatchFile, 'drop', '.composer-box', PNG_BASE64, 'shot.png', 'image/png');
    assert.equal(dropped.prevented, true);
    await kelm.waitForSelector('.composer-image');
    assert.equal(await kelm.attribute('.composer-image', 'title'), 'image/png');
    await kelm.click('[data-composer]');
    await kelm.type('вот скрин');
    await kelm.press('Enter');
    const sent = await eventually(() => agentImages(sandbox).find((m) => m.images.length > 0), {
      message: 'the agent read an image block',
    });
    assert.deepEqual(sent, { text: 'вот скрин', images: [{ type: 'base64', media_type: 'image/png', data: PNG_BASE64 }] });
    await kelm.waitFor(() => !document.querySelector('.composer-image'));
  });

  await t.test('a PNG pasted without a type is typed by its name and sent alone', async () => {
    const pasted = await kelm.run(dispatchFile, 'paste', '[data-composer]', PNG_BASE64, 'clip.png', '');
    assert.equal(pasted.prevented, true);
    await kelm.waitForSelector('.composer-image');
    assert.equal(await kelm.attribute('.composer-image', 'title'), 'image/png');
    assert.equal(await kelm.run(() => document.querySelector('[data-composer]').value), '');
    await kelm.click('button.send');
    const sent = await eventually(() => agentImages(sandbox).filter((m) => m.images.length > 0)[1], {
      message: 'the agent read the second image',
    });
    assert.deepEqual(sent.images, [{ type: 'base64', media_type: 'image/png', data: PNG_BASE64 }]);
  });

  await t.test('"@" lists the work folder and a folder goes on inside it', async () => {
    const rows = () => kelm.run(() => [...document.querySelectorAll('.mention-pop .pi-item')].map((b) => b.title));
    await kelm.click('[data-composer]');
    await kelm.type('смотри @');
    await kelm.waitForSelector('.mention-pop .pi-item');
    assert.deepEqual((await rows()).sort(), ['README.md', 'src']);
    await kelm.click('.mention-pop .pi-item[title="src"]');
    await kelm.waitFor(() => document.querySelector('.mention-pop .pi-item[title="src/main.ts"]'));
    assert.equal(await kelm.run(() => document.querySelector('[data-composer]').value), 'смотри @src/');
    await kelm.click('.mention-pop .pi-item[title="src/main.ts"]');
    await kelm.waitFor(() => !document.querySelector('.mention-pop'));
    assert.deepEqual(
      await kelm.run(() => {
        const field = document.querySelector('[data-composer]');
        return { value: field.value, focused: document.activeElement === field, caret: field.selectionStart };
      }),
      { value: 'смотри @src/main.ts ', focused: true, caret: 'смотри @src/main.ts '.length },
    );
  });

  await t.test('a file dropped outside the composer is cancelled and the page stays', async () => {
    const before = await kelm.run(() => location.href);
    const dropped = await kelm.run(dispatchFile, 'drop', '.chat-head', PNG_BASE64, 'shot.png', 'image/png');
    assert.deepEqual(dropped, { prevented: true, href: before });
    assert.equal(await kelm.count('.composer-image'), 0);
  });
});

test('each session keeps its own draft across direct switches', async (t) => {
  const sandbox = createSandbox(t);
  const sessions = ['A', 'B'].map((name, index) =>
    sessionRow(`s-170000000${2 - index}-1`, `Сессия ${name}`, {
      session_type: 'regular',
      autonomy: 'off',
      workdir: workdirFor(sandbox, name),
      created_at: 1700000002 - index,
      last_activity: 1700000002 - index,
    }),
  );
  await sandbox.seed({ sessions });
  await sandbox.signIn();
  const kelm = await sandbox.launch();
  await waitForApp(kelm);

  // Each session's agent asks to run a command, so both wait for the operator.
  const waiting = async (id) =>
    (await kelm.invoke('snapshot_now')).sessions.some((s) => s.key === id && s.status_word === 'waiting_approval');
  for (const [index, row] of sessions.entries()) {
    await openSession(kelm, row.title);
    await eventually(async () => (await kelm.invoke('snapshot_now')).sessions.some((s) => s.key === row.id), {
      message: `the agent of ${row.title} runs`,
    });
    await sendFromComposer(kelm, `/tool touch ${index}.txt`);
    await eventually(() => waiting(row.id), { message: `${row.title} waits` });
  }

  /**
   * Jumps to the next waiting session until the screen shows `title`; a jump
   * may land on the session already shown.
   */
  const jumpTo = async (title) => {
    for (let i = 0; i < 3; i += 1) {
      await kelm.press('Control+u');
      const shown = await kelm
        .waitFor((wanted) => document.querySelector('.ch-title')?.textContent === wanted, { args: [title], timeout: 1500 })
        .then(
          () => true,
          () => false,
        );
      if (shown) return;
    }
    assert.fail(`no jump reached ${title}`);
  };
  const write = async (text) => {
    await kelm.click('[data-composer]');
    await kelm.type(text);
  };

  await jumpTo('Сессия B');
  await write('черновик B');
  await jumpTo('Сессия A');
  assert.equal(await composerText(kelm), '');
  // Both wait for a gate: the jump leaves the focus to the screen's gate keys.
  assert.equal(await kelm.run(() => document.activeElement === document.querySelector('[data-composer]')), false);
  await write('черновик A');
  await jumpTo('Сессия B');
  assert.equal(await composerText(kelm), 'черновик B');
  await jumpTo('Сессия A');
  assert.equal(await composerText(kelm), 'черновик A');
});
