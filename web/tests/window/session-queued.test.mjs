// A session that waits in the launch queue in the real window, on the fake
// agent: with the engine's five agents running, a sixth session woken from
// its composer is queued; a second message from the composer is taken (no
// "Не отправлено"), and once a running session is stopped the queued agent
// starts and reads both messages, in order.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import {
  agentGot,
  agentMessages,
  composerText,
  liveEntry,
  openSession,
  sendFromComposer,
  sessionRow,
  storedOperatorTexts,
  workdirFor,
} from './support/session-screen.mjs';
import { eventually } from './support/wait.mjs';
import { createSandbox, waitForApp } from './support/window-check.mjs';

/** The engine's limit of agents that run at once. */
const RUNNING_LIMIT = 5;

const toastTitles = (kelm) => kelm.run(() => [...document.querySelectorAll('.toast .t-tt')].map((e) => e.textContent));

test('a queued session gets the messages sent from its composer', async (t) => {
  const sandbox = createSandbox(t);
  const running = Array.from({ length: RUNNING_LIMIT }, (_, i) => ({ id: `s-170000001${i}-1`, title: `Занята ${i + 1}` }));
  const queued = { id: 's-1700000000-1', title: 'Ждёт места' };
  await sandbox.seed({
    sessions: [...running, queued].map(({ id, title }, i) =>
      sessionRow(id, title, { claude_session_id: `c-${i}`, workdir: workdirFor(sandbox, `w-${i}`), created_at: 1700000020 - i }),
    ),
  });
  await sandbox.signIn();
  const kelm = await sandbox.launch();
  await waitForApp(kelm);

  await t.test('with five agents running a sixth session is queued', async () => {
    for (const { id } of running) await kelm.invoke('resume_session', { id, input: `начни ${id}` });
    await eventually(
      async () => {
        const entries = await Promise.all(running.map(({ id }) => liveEntry(kelm, id)));
        return entries.every((entry) => entry?.status_word === 'ready_for_input');
      },
      { message: 'five agents wait for input', timeout: 30_000 },
    );
    await openSession(kelm, queued.title);
    await sendFromComposer(kelm, 'первое сообщение');
    await eventually(async () => (await liveEntry(kelm, queued.id))?.status_word === 'queued', {
      message: 'the sixth session waits in the launch queue',
    });
    assert.equal(await composerText(kelm), '');
  });

  await t.test('a message to the queued session is taken', async () => {
    await sendFromComposer(kelm, 'второе сообщение');
    await eventually(async () => (await storedOperatorTexts(kelm, queued.id)).includes('второе сообщение'), {
      message: 'the message stored as the operator’s',
    });
    assert.equal(await composerText(kelm), '');
    assert.deepEqual(await toastTitles(kelm), [], 'no toast says the message was not sent');
    assert.equal((await liveEntry(kelm, queued.id))?.status_word, 'queued');
    assert.equal(
      agentMessages(sandbox).some((m) => m.includes('сообщение')),
      false,
      'no agent read either message yet',
    );
  });

  await t.test('once a slot frees the queued agent reads both messages in order', async () => {
    await kelm.invoke('stop_session', { id: running[0].id });
    await agentGot(sandbox, 'второе сообщение');
    const mine = agentMessages(sandbox).filter((m) => m.endsWith('сообщение'));
    assert.deepEqual(mine, ['первое сообщение', 'второе сообщение']);
    await eventually(async () => (await liveEntry(kelm, queued.id))?.status_word === 'ready_for_input', {
      message: 'the sixth agent answered and waits',
      timeout: 30_000,
    });
    await kelm.waitFor(() => document.querySelector('.stream')?.textContent.includes('echo: второе сообщение'), {
      timeout: 30_000,
      message: 'the agent’s answer in the stream',
    });
    assert.deepEqual(await storedOperatorTexts(kelm, queued.id), ['первое сообщение', 'второе сообщение']);
  });
});
