// One whole session with the real claude program in the real window, against
// a loopback stand-in of the model API: a seeded free session starts when it
// is opened, a message from the composer goes in, the agent's Bash gate is
// approved from its card, the file is made in the work folder and the
// agent's answer shows in the stream. Skipped when make deps has not
// installed the agent (tests/real-agent).
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, rmSync, symlinkSync, writeFileSync, chmodSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';

import webdriver from 'selenium-webdriver';

import { startModelApi, text, toolUse } from './support/model-api.mjs';
import { liveEntry, openSession, registryRow, sendFromComposer, sessionRow, workdirFor } from './support/session-screen.mjs';
import { eventually } from './support/wait.mjs';
import { createSandbox, waitForApp } from './support/window-check.mjs';

const { By } = webdriver;

const here = dirname(fileURLToPath(import.meta.url));
const realAgent = resolve(here, '../../../tests/real-agent/node_modules/.bin/claude');

/** The real agent in place of the fake on the sandbox's PATH, aimed at the stand-in. */
function useRealAgent(sandbox, modelUrl) {
  rmSync(join(sandbox.bin, 'claude'));
  symlinkSync(realAgent, join(sandbox.bin, 'claude'));
  const keyHelper = join(sandbox.home, 'bin', 'print-key');
  mkdirSync(dirname(keyHelper), { recursive: true });
  writeFileSync(keyHelper, '#!/bin/sh\necho stand-in-key\n');
  chmodSync(keyHelper, 0o755);
  mkdirSync(join(sandbox.home, '.claude'), { recursive: true });
  writeFileSync(join(sandbox.home, '.claude', 'settings.json'), `${JSON.stringify({ apiKeyHelper: keyHelper })}\n`);
  const tmp = join(sandbox.home, 'tmp');
  mkdirSync(tmp, { recursive: true });
  Object.assign(sandbox.env, {
    TMPDIR: tmp,
    ANTHROPIC_BASE_URL: modelUrl,
    CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC: '1',
    CLAUDE_CODE_MAX_RETRIES: '0',
    NO_PROXY: '127.0.0.1,localhost',
  });
}

test('a whole session with the real agent', { skip: !existsSync(realAgent) && 'the real agent is not installed' }, async (t) => {
  const sandbox = createSandbox(t);
  const model = await startModelApi(t);
  model.onText('создай файл made.txt', [
    text('Создаю файл.'),
    toolUse('toolu_make', 'Bash', { command: 'touch made.txt && echo made', description: 'Создать made.txt' }),
  ]);
  model.onToolResult('toolu_make', [text('Файл made.txt создан.')]);
  useRealAgent(sandbox, model.url);

  const id = 's-1700000001-1';
  const workdir = workdirFor(sandbox, 'real');
  await sandbox.seed({
    sessions: [sessionRow(id, 'Настоящий агент', { session_type: 'regular', autonomy: 'off', status_word: 'executing', workdir })],
  });
  await sandbox.signIn();
  const kelm = await sandbox.launch();
  await waitForApp(kelm);

  // Opening the free session starts its agent, which answers the first prompt.
  await openSession(kelm, 'Настоящий агент');
  await eventually(async () => (await registryRow(kelm, id)).claude_session_id !== '', {
    message: 'the agent session id is stored',
    timeout: 60_000,
  });
  await eventually(async () => (await liveEntry(kelm, id))?.status_word === 'ready_for_input', {
    message: 'the agent waits for input',
    timeout: 60_000,
  });

  await sendFromComposer(kelm, 'создай файл made.txt');
  await kelm.waitFor(() => document.querySelector('.gate-cmd')?.textContent.includes('touch made.txt'), {
    timeout: 60_000,
    message: 'the Bash gate card',
  });
  assert.ok(!existsSync(join(workdir, 'made.txt')), 'nothing runs before the approval');
  await kelm.driver.findElement(By.xpath('//div[contains(@class, "gate")]//button[contains(., "Approve")]')).click();

  await eventually(() => existsSync(join(workdir, 'made.txt')), { message: 'the file is made', timeout: 60_000 });
  await kelm.waitFor(() => document.querySelector('.stream')?.textContent.includes('Файл made.txt создан.'), {
    timeout: 60_000,
    message: "the agent's answer in the stream",
  });
  await kelm.waitForSelector('.gate.resolved-approve');
  // The model saw the operator's message and the tool's output.
  const bodies = model.messageRequests();
  assert.ok(bodies.some((b) => JSON.stringify(b.messages).includes('создай файл made.txt')));
  assert.ok(bodies.some((b) => JSON.stringify(b.messages).includes('"tool_use_id":"toolu_make"')));
});
