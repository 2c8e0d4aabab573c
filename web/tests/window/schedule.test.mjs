// The schedule chart in the real window: the Schedule method's agent proposes
// dates and blocker edges, the chart shows them in blocker order, a bar
// dragged two days moves its project and pushes the chain of projects it
// blocks, and "Применить расписание" sends the agent exactly the dates on the
// chart, in the record's own key order.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import webdriver from 'selenium-webdriver';

import { eventually } from './support/wait.mjs';
import { methodWindow, scriptOut } from './support/method-window.mjs';
import { agentMessages } from './support/session-screen.mjs';

const { By, Origin } = webdriver;

// The agent's proposal, out of blocker order and with its keys in an order of
// its own, as an agent may well print it.
const PROPOSAL = {
  title: 'Q2 · биллинг',
  projects: [
    { key: 'PRJ-C', name: 'Gamma', blockedBy: ['PRJ-B'], target: '2026-03-11', start: '2026-03-10', issues: [] },
    {
      name: 'Alpha',
      key: 'PRJ-A',
      start: '2026-03-02',
      target: '2026-03-06',
      blockedBy: [],
      issues: [{ due: '2026-03-05', title: 'Схема', key: 'ENG-1' }],
    },
    {
      key: 'PRJ-B',
      name: 'Beta',
      start: '2026-03-06',
      target: '2026-03-10',
      blockedBy: ['PRJ-A'],
      issues: [
        { key: 'ENG-2', title: 'API', due: '2026-03-09' },
        { key: 'ENG-3', title: 'Доки' },
      ],
    },
    { key: 'PRJ-D', name: 'Delta', blockedBy: [], issues: [] },
  ],
};

// What Apply must carry after Alpha is dragged two days later: Alpha and its
// due date moved, Beta pushed to start on Alpha's new target, Gamma on
// Beta's; Delta as it came. Keys in the order of the schedule record.
const APPLIED = {
  title: 'Q2 · биллинг',
  projects: [
    { key: 'PRJ-C', name: 'Gamma', start: '2026-03-12', target: '2026-03-13', blockedBy: ['PRJ-B'], issues: [] },
    {
      key: 'PRJ-A',
      name: 'Alpha',
      start: '2026-03-04',
      target: '2026-03-08',
      blockedBy: [],
      issues: [{ key: 'ENG-1', title: 'Схема', due: '2026-03-07' }],
    },
    {
      key: 'PRJ-B',
      name: 'Beta',
      start: '2026-03-08',
      target: '2026-03-12',
      blockedBy: ['PRJ-A'],
      issues: [
        { key: 'ENG-2', title: 'API', due: '2026-03-11' },
        { key: 'ENG-3', title: 'Доки' },
      ],
    },
    { key: 'PRJ-D', name: 'Delta', blockedBy: [], issues: [] },
  ],
};

function assistantSays(text) {
  return scriptOut({
    type: 'assistant',
    session_id: 'sched-1',
    message: { id: 'msg_1', role: 'assistant', model: 'fake-model', content: [{ type: 'text', text }] },
  });
}

const result = (text) =>
  scriptOut({ type: 'result', subtype: 'success', is_error: false, result: text, session_id: 'sched-1', num_turns: 1 });

const init = scriptOut({ type: 'system', subtype: 'init', session_id: 'sched-1', model: 'fake-model', permissionMode: 'default' });

const proposal = `Расписание готово.\n\n\`\`\`kelm-schedule\n${JSON.stringify(PROPOSAL, null, 2)}\n\`\`\``;
const applyReport = `Записал.\n\n\`\`\`kelm-apply-report\n${JSON.stringify({
  summary: 'даты записаны',
  ops: [{ key: 'PRJ-A', title: 'Alpha', status: 'updated' }],
})}\n\`\`\``;

const AGENT = [
  'read',
  init,
  assistantSays(proposal),
  result('Расписание готово.'),
  'read',
  init,
  assistantSays(applyReport),
  result('Записал.'),
  'read',
];

const chartRows = (kelm) =>
  kelm.run(() =>
    [...document.querySelectorAll('.gnt-row:not(.head)')].map((row) => ({
      name: row.querySelector('.gnt-name').textContent,
      bar: row.querySelector('.gnt-bar')?.textContent ?? row.querySelector('.gnt-nodate')?.textContent,
      edges: [...row.querySelectorAll('.gnt-edge')].map((chip) => chip.textContent),
      dues: [...row.querySelectorAll('.gnt-due')].map((marker) => marker.title),
    })),
  );

const barOf = (name) =>
  By.xpath(`//div[contains(@class, "gnt-row")][.//div[@class="gnt-name" and text()="${name}"]]//div[contains(@class, "gnt-bar")]`);

test('a dragged bar cascades its dependants, and Apply sends the chart’s dates', async (t) => {
  const { sandbox, kelm } = await methodWindow(t, AGENT);

  await t.test('the proposal opens the chart in blocker order', async () => {
    await kelm.press('Control+k');
    await kelm.waitForSelector('.modal .m-search input');
    await kelm.type('Schedule');
    await kelm.driver
      .findElement(By.xpath('//div[contains(@class, "m-item")][.//span[@class="m-t" and text()="Linear-метод: Schedule"]]'))
      .click();
    await kelm.waitForSelector('.modal.lm3 textarea');
    await kelm.type('Биллинг Q2');
    await kelm.driver.findElement(By.xpath('//button[contains(., "Запустить")]')).click();
    await kelm.waitForSelector('.gnt-bar');
    assert.equal(await kelm.attribute('.lm3', 'data-stage'), 'schedule');
    assert.deepEqual(await chartRows(kelm), [
      { name: 'Alpha', bar: '2026-03-02 → 2026-03-06', edges: [], dues: ['ENG-1 · Схема · due 2026-03-05'] },
      { name: 'Delta', bar: 'без дат', edges: [], dues: [] },
      { name: 'Beta', bar: '2026-03-06 → 2026-03-10', edges: ['⊣ PRJ-A'], dues: ['ENG-2 · API · due 2026-03-09'] },
      { name: 'Gamma', bar: '2026-03-10 → 2026-03-11', edges: ['⊣ PRJ-B'], dues: [] },
    ]);
    // From 2026-03-01 to 2026-03-12: a day before the earliest date to one after the latest.
    assert.equal(await kelm.count('.gnt-day'), 12);
    assert.deepEqual(await kelm.computedStyle('.gnt-bar', ['width', 'height', 'cursor']), {
      width: `${5 * 26 - 4}px`,
      height: '22px',
      cursor: 'grab',
    });
  });

  await t.test('dragging Alpha two days later moves it and pushes Beta and Gamma', async () => {
    const bar = await kelm.driver.findElement(barOf('Alpha'));
    // In steps, as a hand moves, over the half-day mark of each day.
    await kelm.driver
      .actions()
      .move({ origin: bar })
      .press()
      .move({ origin: Origin.POINTER, x: 20, y: 0 })
      .move({ origin: Origin.POINTER, x: 20, y: 0 })
      .move({ origin: Origin.POINTER, x: 12, y: 0 })
      .perform();
    await eventually(async () => (await kelm.text('.gnt-bar.drag')) === '2026-03-04 → 2026-03-08', {
      message: 'the dragged bar showing its new dates',
    });
    await kelm.driver.actions().release().perform();
    await kelm.waitFor(() => document.querySelector('.gnt-bar.drag') === null, { message: 'the drag ending' });
    assert.deepEqual(
      (await chartRows(kelm)).map(({ name, bar, dues }) => [name, bar, dues]),
      [
        ['Alpha', '2026-03-04 → 2026-03-08', ['ENG-1 · Схема · due 2026-03-07']],
        ['Delta', 'без дат', []],
        ['Beta', '2026-03-08 → 2026-03-12', ['ENG-2 · API · due 2026-03-11']],
        ['Gamma', '2026-03-12 → 2026-03-13', []],
      ],
    );
  });

  await t.test('Apply sends the dragged and cascaded dates in the record’s key order', async () => {
    await kelm.driver.findElement(By.xpath('//button[contains(., "Применить расписание")]')).click();
    const message = await eventually(() => agentMessages(sandbox).find((text) => text.startsWith('Apply')), {
      message: 'the Apply message reaching the agent',
    });
    const body = /```kelm-schedule\n([\s\S]*)\n```$/.exec(message)?.[1];
    assert.equal(body, JSON.stringify(APPLIED, null, 2));
    await kelm.waitForSelector('.lm3[data-stage="report"] .lm3-op');
    assert.equal(await kelm.count('.gnt-bar'), 0);
  });
});
