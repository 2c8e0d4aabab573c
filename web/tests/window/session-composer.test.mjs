// The session screen's composer and stop in the real window, on the fake
// agent: a message to a running agent goes in with send_input, one to a
// sleeping session wakes it with resume_session, a message no agent would
// read is refused with a toast and stays in the field, a sleeping session's
// continue button takes the focus and A continues it, and Meta+X stops the
// session only once the native confirmation is accepted.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import {
  agentGot,
  agentMessages,
  agentText,
  blurComposer,
  composerText,
  liveEntry,
  openSession,
  registryRow,
  sendFromComposer,
  sessionRow,
  storedOperatorTexts,
  workdirFor,
} from './support/session-screen.mjs';
import { eventually } from './support/wait.mjs';
import { createSandbox, waitForApp } from './support/window-check.mjs';

/** Records the commands the page sends, beside sending them. */
function recordCommands() {
  const handler = window.webkit.messageHandlers.kelm;
  const send = handler.postMessage.bind(handler);
  window.__commands = [];
  const recording = (message) => {
    window.__commands.push(message);
    return send(message);
  };
  handler.postMessage = recording;
  // The bridge object's wrapper is held here: a collected wrapper would come
  // back without the recording member.
  window.__recordingBridge = handler;
  return handler.postMessage === recording;
}

/** The argument objects of the recorded commands of that name about one session. */
const commandsNamed = (kelm, name, id) =>
  kelm.run(
    (n, i) =>
      window.__commands
        .filter((c) => c.cmd === n && (c.args.id ?? c.args.sessionKey?.split(':')[0]) === i)
        .map((c) => c.args),
    name,
    id,
  );

const REASK_PROMPT =
  'Продолжаем. Если у тебя был незакрытый вопрос к оператору — задай его заново через AskUserQuestion; иначе жди указаний.';

const toasts = (kelm) =>
  kelm.run(() => [...document.querySelectorAll('.toast')].map((t) => [t.querySelector('.t-tt')?.textContent, t.querySelector('.t-bd')?.textContent]));

test('the session screen sends, resumes, refuses and stops', async (t) => {
  const sandbox = createSandbox(t);
  const ids = {
    live: 's-1700000004-1',
    asleep: 's-1700000003-1',
    never: 's-1700000002-1',
    repos: 's-1700000001-1',
    resting: 's-1700000000-1',
  };
  await sandbox.seed({
    sessions: [
      sessionRow(ids.live, 'Живой агент', { claude_session_id: 'c-live', workdir: workdirFor(sandbox, 'live'), created_at: 1700000004 }),
      sessionRow(ids.asleep, 'Спящая сессия', { claude_session_id: 'c-asleep', workdir: workdirFor(sandbox, 'asleep'), created_at: 1700000003 }),
      sessionRow(ids.never, 'Никогда не запускалась', { workdir: workdirFor(sandbox, 'never'), created_at: 1700000002 }),
      sessionRow(ids.repos, 'Два репозитория', {
        claude_session_id: 'c-repos',
        repos: ['web', 'api'],
        workdir: workdirFor(sandbox, 'repos'),
        created_at: 1700000001,
      }),
      sessionRow(ids.resting, 'Отдыхает', { claude_session_id: 'c-resting', workdir: workdirFor(sandbox, 'resting'), created_at: 1700000000 }),
    ],
    events: [
      agentText(ids.asleep, 'Сделал половину, жду указаний.'),
      agentText(ids.repos, 'Готов.'),
      agentText(ids.resting, 'Остановился на середине.'),
    ],
  });
  await sandbox.signIn();
  const kelm = await sandbox.launch();
  await waitForApp(kelm);
  assert.ok(await kelm.run(recordCommands), 'the page bridge records its commands');

  await t.test('a message from the composer reaches the running agent through send_input', async () => {
    await kelm.invoke('resume_session', { id: ids.live, input: 'начни' });
    await agentGot(sandbox, 'начни');
    await eventually(async () => (await liveEntry(kelm, ids.live))?.status_word === 'ready_for_input', {
      message: 'the agent waits for input',
      timeout: 30_000,
    });
    await openSession(kelm, 'Живой агент');
    await sendFromComposer(kelm, 'добавь тесты');
    await agentGot(sandbox, 'добавь тесты');
    assert.deepEqual(await commandsNamed(kelm, 'send_input', ids.live), [{ sessionKey: ids.live, text: 'добавь тесты', images: [] }]);
    // The one resume is the check's own start of the agent.
    assert.deepEqual(await commandsNamed(kelm, 'resume_session', ids.live), [{ id: ids.live, input: 'начни' }]);
    await eventually(async () => (await storedOperatorTexts(kelm, ids.live)).includes('добавь тесты'), {
      message: 'the message stored as the operator’s',
    });
    assert.equal(await composerText(kelm), '');
    // The agent's answer shows in the feed.
    await kelm.waitFor(() => document.querySelector('.stream')?.textContent.includes('echo: добавь тесты'), {
      timeout: 30_000,
      message: 'the answer in the stream',
    });
  });

  await t.test('a message to a sleeping session resumes it with the message', async () => {
    await openSession(kelm, 'Спящая сессия');
    await sendFromComposer(kelm, 'продолжай с тестами');
    await agentGot(sandbox, 'продолжай с тестами');
    assert.deepEqual(await commandsNamed(kelm, 'resume_session', ids.asleep), [{ id: ids.asleep, input: 'продолжай с тестами' }]);
    assert.deepEqual(await commandsNamed(kelm, 'send_input', ids.asleep), []);
    await eventually(async () => (await registryRow(kelm, ids.asleep)).status_word === 'executing', {
      message: 'the registry row executes again',
    });
    assert.equal((await registryRow(kelm, ids.asleep)).status_text, 'возобновлено после перезапуска');
  });

  await t.test("a sleeping session's continue button takes the focus, and a continues it", async () => {
    await openSession(kelm, 'Отдыхает');
    await kelm.waitFor(() => document.activeElement?.textContent?.includes('Продолжить'), {
      message: 'the continue button has the focus',
    });
    assert.equal(await kelm.text('.brief .b-text'), 'Остановился на середине.');
    await kelm.press('a');
    await agentGot(sandbox, REASK_PROMPT);
    assert.deepEqual(await commandsNamed(kelm, 'resume_session', ids.resting), [{ id: ids.resting, input: REASK_PROMPT }]);
  });

  await t.test('a message no agent would read is refused with a toast and stays in the field', async () => {
    const heard = agentMessages(sandbox).length;
    await openSession(kelm, 'Никогда не запускалась');
    await sendFromComposer(kelm, 'сделай что-нибудь');
    await kelm.waitFor(() => document.querySelector('.toast .t-tt')?.textContent === 'Не отправлено');
    assert.deepEqual((await toasts(kelm)).at(-1), [
      'Не отправлено',
      'сессия не запущена и её нельзя возобновить: нет сохранённого claude session_id — сообщение осталось в поле',
    ]);
    assert.equal(await composerText(kelm), 'сделай что-нибудь');
    assert.deepEqual(await commandsNamed(kelm, 'send_input', ids.never), []);
    assert.deepEqual(await commandsNamed(kelm, 'resume_session', ids.never), []);
    assert.deepEqual(await storedOperatorTexts(kelm, ids.never), []);
    assert.equal(agentMessages(sandbox).length, heard);
  });

  await t.test('a message to a repository that does not run is refused', async () => {
    await kelm.invoke('resume_session', { id: ids.repos, input: 'начни' });
    await eventually(async () => (await liveEntry(kelm, ids.repos))?.status_word === 'ready_for_input', {
      message: 'the session runs',
      timeout: 30_000,
    });
    await openSession(kelm, 'Два репозитория');
    await sendFromComposer(kelm, '@web поправь вёрстку');
    await kelm.waitFor(() =>
      [...document.querySelectorAll('.toast .t-bd')].some((e) => e.textContent.startsWith('репозиторий web этой сессии не запущен')),
    );
    assert.deepEqual((await toasts(kelm)).at(-1), ['Не отправлено', 'репозиторий web этой сессии не запущен — сообщение осталось в поле']);
    assert.match(await composerText(kelm), /поправь вёрстку/);
    assert.deepEqual(await commandsNamed(kelm, 'send_input', ids.repos), []);
  });

  await t.test('Meta+X stops the session only once the confirmation is accepted', async () => {
    await openSession(kelm, 'Живой агент');
    const confirmation = async () => {
      await blurComposer(kelm);
      // Dispatched in the page: the dialog blocks it, and WebDriver's own key
      // actions would wait for their key-ups behind the dialog. (The X
      // display's keymap has no key that gives Meta alone.)
      await kelm.run(() =>
        document.body.dispatchEvent(
          new KeyboardEvent('keydown', { key: 'x', code: 'KeyX', metaKey: true, bubbles: true, cancelable: true }),
        ),
      );
      const alert = await kelm.driver.wait(() => kelm.driver.switchTo().alert().catch(() => null), 10_000);
      assert.equal(await alert.getText(), 'Прервать выполнение сессии? Подпроцессы будут убиты.');
      return alert;
    };

    await (await confirmation()).dismiss();
    await new Promise((resolve) => setTimeout(resolve, 500));
    assert.deepEqual(await commandsNamed(kelm, 'stop_session', ids.live), []);
    assert.equal((await liveEntry(kelm, ids.live))?.status_word, 'ready_for_input');

    await (await confirmation()).accept();
    await eventually(async () => (await registryRow(kelm, ids.live)).status_text === 'прервано оператором', {
      message: 'the registry row is stopped by the operator',
    });
    assert.equal((await registryRow(kelm, ids.live)).status_word, 'paused');
    assert.deepEqual(await commandsNamed(kelm, 'stop_session', ids.live), [{ id: ids.live }]);
  });
});
