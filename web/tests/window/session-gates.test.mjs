// The session screen's gates in the real window, on the fake agent: a plan
// exit approved with A (autonomy all) and S (safe) moves the session to
// execution, D sends it back to planning with the continue-planning text; a
// tool permission approved with A runs the tool and one denied with D gives
// the agent the default denial; an answered question of a session without a
// running agent is resolved and the session resumed with the answers. Gate
// letters decide nothing with Ctrl, Alt or Meta held, behind the overlay, or
// as the second key of g s.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import webdriver from 'selenium-webdriver';

import {
  agentGot,
  agentText,
  blurComposer,
  controlResponses,
  liveEntry,
  openSession,
  registryRow,
  sessionRow,
  storedEvents,
  workdirFor,
} from './support/session-screen.mjs';
import { eventually } from './support/wait.mjs';
import { createSandbox, waitForApp } from './support/window-check.mjs';

const { By } = webdriver;

const CONTINUE_PLANNING =
  'Продолжай планировать: доработай план, выкати финальную версию обычным текстом прямо в чат (markdown) и обнови TodoWrite. Когда план снова готов — заверши его вызовом ExitPlanMode (оператор выберет режим исполнения).';
const DEFAULT_DENIAL = 'Оператор отклонил — предложи и сделай иначе.';

const QUESTION = 'Какую базу взять?';

/** The pending requests of a session in the snapshot. */
const pendingOf = async (kelm, id) => (await kelm.invoke('snapshot_now')).pending.filter((p) => p.session_key === id);

/**
 * Starts the session's agent with a turn of directives and waits for its
 * gate. (The engine knows a gate by its tool use id; the sandbox's fake
 * agents give ids unique among them, as the real agent does.)
 */
async function gateFrom(kelm, id, directives) {
  await kelm.invoke('resume_session', { id, input: directives });
  await eventually(async () => (await pendingOf(kelm, id)).length > 0, { message: `a gate of ${id}`, timeout: 30_000 });
}

/** Waits for the screen's card of an undecided gate. */
const waitForCard = (kelm) => kelm.waitFor(() => document.querySelector('.gate .gate-actions'), { message: 'the gate card' });

/** The latest control response the agents read, as JSON text. */
const lastDecision = (sandbox) => JSON.stringify(controlResponses(sandbox).at(-1) ?? null);

const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

test('the session screen decides gates', async (t) => {
  const sandbox = createSandbox(t);
  const plan = (id, title, created) =>
    sessionRow(id, title, {
      phase: 'plan',
      tab: 'drafts',
      autonomy: 'off',
      claude_session_id: `c-${created}`,
      workdir: workdirFor(sandbox, `plan-${created}`),
      created_at: created,
    });
  const ids = {
    planAll: 's-1700000006-1',
    planSafe: 's-1700000005-1',
    planDeny: 's-1700000004-1',
    tools: 's-1700000003-1',
    question: 's-1700000002-1',
  };
  await sandbox.seed({
    sessions: [
      plan(ids.planAll, 'План: авто', 1700000006),
      plan(ids.planSafe, 'План: гейт на правки', 1700000005),
      plan(ids.planDeny, 'План: ещё подумать', 1700000004),
      sessionRow(ids.tools, 'Разрешения', { claude_session_id: 'c-tools', workdir: workdirFor(sandbox, 'tools'), created_at: 1700000003 }),
      sessionRow(ids.question, 'Вопрос без агента', {
        claude_session_id: 'c-question',
        workdir: workdirFor(sandbox, 'question'),
        created_at: 1700000002,
      }),
    ],
    events: [agentText(ids.question, 'Нужен выбор базы.')],
    gates: [
      {
        session_key: ids.question,
        tool_use_id: 'tu-question',
        tool_name: 'AskUserQuestion',
        input: {
          questions: [
            { question: QUESTION, header: 'База', multiSelect: false, options: [{ label: 'Postgres' }, { label: 'SQLite' }] },
          ],
        },
      },
    ],
  });
  await sandbox.signIn();
  const kelm = await sandbox.launch();
  await waitForApp(kelm);
  const exitPlan = '/tool_json ExitPlanMode {"plan":"# План\\n- шаг"}';

  await t.test('letters with modifiers, behind the overlay or after g decide no plan exit', async () => {
    await gateFrom(kelm, ids.planAll, exitPlan);
    await openSession(kelm, 'План: авто');
    await waitForCard(kelm);
    await blurComposer(kelm);
    // Ctrl+Alt+A is the shell's autonomy cycle: it cycles, and approves nothing.
    for (const chord of ['Control+a', 'Alt+a', 'Meta+a', 'Alt+s', 'Meta+s', 'Control+d', 'Alt+d', 'Meta+d', 'Control+Alt+a']) await kelm.press(chord);
    await eventually(async () => (await registryRow(kelm, ids.planAll)).autonomy === 'safe', { message: 'the autonomy cycled' });
    await kelm.press('?');
    await kelm.waitForSelector('.sc-overlay');
    await blurComposer(kelm);
    await kelm.press('a');
    await kelm.press('Escape');
    await kelm.waitFor(() => !document.querySelector('.sc-overlay'));
    await kelm.press('g', 's');
    await kelm.waitFor(() => !document.querySelector('.back-btn'), { message: 'g s went home' });
    await pause(500);
    assert.equal((await pendingOf(kelm, ids.planAll)).length, 1);
    assert.equal(controlResponses(sandbox).length, 0);
    assert.equal((await registryRow(kelm, ids.planAll)).phase, 'plan');
  });

  await t.test('A approves the plan exit in mode all', async () => {
    await openSession(kelm, 'План: авто');
    await waitForCard(kelm);
    await blurComposer(kelm);
    await kelm.press('a');
    await eventually(async () => (await registryRow(kelm, ids.planAll)).phase === 'exec', { message: 'the session executes' });
    const row = await registryRow(kelm, ids.planAll);
    assert.equal(row.autonomy, 'all');
    assert.equal(row.tab, 'sessions');
    // The screen took the new list: the header shows the execution phase.
    await kelm.waitFor(() => document.querySelector('.chat-head .phase.exec'));
    await kelm.waitFor(() => document.querySelector('.auto-seg .on.all'));
  });

  await t.test('S approves the plan exit in mode safe', async () => {
    await gateFrom(kelm, ids.planSafe, exitPlan);
    await openSession(kelm, 'План: гейт на правки');
    await waitForCard(kelm);
    await blurComposer(kelm);
    await kelm.press('S');
    await eventually(async () => (await registryRow(kelm, ids.planSafe)).phase === 'exec', { message: 'the session executes' });
    assert.equal((await registryRow(kelm, ids.planSafe)).autonomy, 'safe');
  });

  await t.test('D keeps planning and hands the agent the continue-planning text', async () => {
    await gateFrom(kelm, ids.planDeny, exitPlan);
    await openSession(kelm, 'План: ещё подумать');
    await waitForCard(kelm);
    await blurComposer(kelm);
    const before = controlResponses(sandbox).length;
    await kelm.press('d');
    await eventually(() => controlResponses(sandbox).length > before, { message: 'the agent reads the denial' });
    const decision = lastDecision(sandbox);
    assert.match(decision, /"deny"/);
    assert.ok(decision.includes(CONTINUE_PLANNING), decision);
    await eventually(async () => (await pendingOf(kelm, ids.planDeny)).length === 0, { message: 'the gate is decided' });
    assert.equal((await registryRow(kelm, ids.planDeny)).phase, 'plan');
  });

  await t.test('A runs a tool, D gives the agent the default denial', async () => {
    await gateFrom(kelm, ids.tools, '/tool rm -rf build\n/tool rm -rf dist');
    await openSession(kelm, 'Разрешения');
    await kelm.waitFor(() => document.querySelector('.gate-cmd')?.textContent.includes('rm -rf build'));
    await blurComposer(kelm);
    await kelm.press('a');
    await eventually(
      async () => (await storedEvents(kelm, ids.tools)).some((r) => JSON.stringify(r.event).includes('ran: rm -rf build')),
      { message: 'the tool ran', timeout: 30_000 },
    );
    assert.match(lastDecision(sandbox), /"allow"/);

    await kelm.waitFor(() => document.querySelector('.gate-cmd')?.textContent.includes('rm -rf dist'), { timeout: 30_000 });
    await blurComposer(kelm);
    await kelm.press('d');
    await eventually(() => lastDecision(sandbox).includes(DEFAULT_DENIAL), { message: 'the agent reads the default denial' });
    assert.match(lastDecision(sandbox), /"deny"/);
    assert.ok(!(await storedEvents(kelm, ids.tools)).some((r) => JSON.stringify(r.event).includes('ran: rm -rf dist')));
  });

  await t.test('an answer to a session without an agent resolves the gate and resumes it with the answers', async () => {
    assert.equal(await liveEntry(kelm, ids.question), undefined);
    await openSession(kelm, 'Вопрос без агента');
    await kelm.waitForSelector('.qc-q .qc-opt');
    await kelm.driver.findElement(By.xpath('//label[contains(@class, "qc-opt")][.//*[text()="SQLite"]]')).click();
    await kelm.driver.findElement(By.xpath('//button[contains(., "Ответить")]')).click();
    await agentGot(sandbox, `Ответ оператора на твой вопрос: ${QUESTION} → SQLite. Продолжай.`);
    await eventually(async () => (await registryRow(kelm, ids.question)).status_word === 'executing', {
      message: 'the session runs again',
    });
    const events = await storedEvents(kelm, ids.question);
    const decided = events.find((r) => r.event.kind === 'gate-resolved' && r.event.tool_use_id === 'tu-question');
    assert.equal(decided?.event.decision, 'approve');
  });
});
