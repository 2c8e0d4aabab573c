// The draft editor in the real window: a Plan draft printed by the fake agent
// is edited (a blocker list typed with its separators, an issue added, a kind
// the agent made up kept) and Apply sends the edited draft to the agent,
// whose apply report is then listed.
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import webdriver from 'selenium-webdriver';

import { eventually } from './support/wait.mjs';
import { createSandbox, waitForApp } from './support/window-check.mjs';

const { By } = webdriver;

const DRAFT = {
  method: 'plan',
  title: 'Вход по паролю',
  initiative: { key: 'INI-1', name: 'Доступ', isNew: true },
  projects: [
    {
      key: 'P1',
      name: 'Авторизация',
      isNew: true,
      start: '2027-01-10',
      target: '2027-01-10',
      issues: [{ title: 'Форма входа', kind: 'spike', ac: ['вводит пароль'], due: '2027-01-12' }],
    },
  ],
};

const REPORT = {
  summary: 'записано',
  ops: [
    { key: 'P1', title: 'Авторизация', id: 'PRJ-1', status: 'created' },
    { key: 'I1.2', title: '', status: 'failed', error: 'нет прав' },
  ],
};

/** A script step printing one stream-json line; the script unescapes backslashes. */
const out = (line) => `out ${JSON.stringify(line).replaceAll('\\', '\\\\')}`;

const assistantSays = (text) => out({ type: 'assistant', session_id: 'sess-m', message: { role: 'assistant', content: [{ type: 'text', text }] } });

const result = out({ type: 'result', subtype: 'success', is_error: false, session_id: 'sess-m' });

const SCRIPT = [
  'read',
  out({ type: 'system', subtype: 'init', session_id: 'sess-m' }),
  assistantSays(`Черновик готов.\n\`\`\`kelm-draft\n${JSON.stringify(DRAFT)}\n\`\`\``),
  result,
  'read',
  assistantSays(`\`\`\`kelm-apply-report\n${JSON.stringify(REPORT)}\n\`\`\``),
  result,
  'hang',
];

/** The texts of the operator's messages the fake agent read. */
function agentMessages(sandbox) {
  return sandbox
    .agentStdin()
    .filter((line) => line?.type === 'user')
    .flatMap((line) => {
      const content = line.message?.content;
      if (typeof content === 'string') return [content];
      return Array.isArray(content) ? content.filter((b) => b.type === 'text').map((b) => b.text) : [];
    });
}

/** The JSON inside the kelm-draft fence of an Apply message. */
function fencedDraft(message) {
  const match = /```kelm-draft\n([\s\S]*)\n```$/.exec(message);
  return match ? JSON.parse(match[1]) : null;
}

test('an edit in the draft editor reaches the Apply message', async (t) => {
  const sandbox = createSandbox(t);
  const projects = join(sandbox.home, 'projects');
  mkdirSync(projects, { recursive: true });
  sandbox.env.KELM_PROJECTS_DIR = projects;
  sandbox.agentScript(SCRIPT);
  await sandbox.signIn();
  const kelm = await sandbox.launch();
  await waitForApp(kelm);

  await t.test('the agent draft opens in the editor', async () => {
    await kelm.press('Control+k');
    await kelm.waitForSelector('.modal .m-search input');
    await kelm.driver.findElement(By.xpath('//div[contains(@class, "m-item")][.//span[@class="m-t" and text()="Linear-метод: Plan"]]')).click();
    await kelm.waitForSelector('.lm3 .lm3-setup textarea');
    await kelm.type('вход по паролю');
    await kelm.press('Control+Enter');
    await kelm.waitForSelector('.lm3 .lm3-cols .lm3-issue');
    assert.equal(await kelm.text('.lm3-tree .pv-node .pv-h'), 'ДоступINI-1new initiative');
    assert.equal(await kelm.run(() => document.querySelector('.lm3-issue select').value), 'spike');
    assert.deepEqual(await kelm.computedStyle('.lm3-issue select', ['background-color', 'color']), {
      'background-color': 'rgba(0, 0, 0, 0.28)',
      color: 'rgb(243, 243, 246)',
    });
    assert.deepEqual(
      await kelm.run(() => [...document.querySelectorAll('.lm3-day')].map((day) => day.textContent)),
      ['2027-01-10startАвторизацияtargetАвторизация', '2027-01-12dueФорма входа'],
    );
    assert.deepEqual(await kelm.computedStyle('.lm3-ti.start', ['border-left-color']), {
      'border-left-color': 'rgb(95, 208, 138)',
    });
  });

  await t.test('a blocker list keeps its separators while typed', async () => {
    await kelm.click('.lm3-issue .tw');
    const blockers = '.lm3-idet .lm3-row .lm3-in';
    await kelm.click(blockers);
    await kelm.type('A-1, , B-2, ');
    assert.equal(await kelm.run((css) => document.querySelector(css).value, blockers), 'A-1, , B-2, ');
    await kelm.click('.lm3-add');
    await kelm.waitFor(() => document.querySelectorAll('.lm3-issue').length === 2);
    assert.equal(await kelm.run((css) => document.querySelector(css).value, blockers), 'A-1, B-2');
  });

  await t.test('Apply sends the edited draft and the report is listed', async () => {
    await kelm.driver.findElement(By.xpath('//button[contains(@class, "primary")][contains(., "Apply в Linear")]')).click();
    await eventually(() => agentMessages(sandbox).some((text) => text.startsWith('Apply — оператор подтвердил черновик')), {
      message: 'the fake agent read the Apply message',
    });
    const sent = fencedDraft(agentMessages(sandbox).find((text) => text.startsWith('Apply — оператор подтвердил черновик')));
    const [project] = sent.projects;
    assert.deepEqual(project.issues[0], {
      key: 'I1.1',
      title: 'Форма входа',
      kind: 'spike',
      ac: ['вводит пароль'],
      blockedBy: ['A-1', 'B-2'],
      due: '2027-01-12',
      isNew: true,
    });
    assert.deepEqual(project.issues[1], { key: 'I1.2', title: '', kind: 'feature', ac: [], blockedBy: [], isNew: true });

    await kelm.waitForSelector('.lm3-op');
    assert.deepEqual(
      await kelm.run(() =>
        [...document.querySelectorAll('.lm3-op')].map((op) => [op.className, ...[...op.children].map((c) => c.textContent)]),
      ),
      [
        ['lm3-op created', 'created', 'Авторизация', 'PRJ-1'],
        ['lm3-op failed', 'failed', 'I1.2', 'нет прав'],
      ],
    );
    assert.equal(await kelm.text('.lm3-sum'), 'записано');
    assert.deepEqual(await kelm.computedStyle('.lm3-op.failed .lm3-opst', ['color', 'text-transform']), {
      color: 'rgb(255, 107, 107)',
      'text-transform': 'uppercase',
    });
  });
});
