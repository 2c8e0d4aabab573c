// The date fields of the method dialog's draft editor in the real window.
// WebKitGTK draws `<input type=date>` as month/day/year segments in the C
// locale; a date typed into them reaches the draft, the timeline and the
// Apply message as "YYYY-MM-DD", a cleared field leaves its date out, and a
// date the agent wrote in another form, which the field cannot show, is kept
// as the agent's text.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import webdriver from 'selenium-webdriver';

import { agentMessages } from './support/session-screen.mjs';
import { eventually } from './support/wait.mjs';
import { agentLines, clickDialogButton, fenced, methodWindow, openMethod, scriptOut as out } from './support/method-window.mjs';

const { By } = webdriver;

const DRAFT = {
  title: 'Сроки',
  projects: [
    {
      key: 'P1',
      name: 'Календарь',
      start: '2027-02-01',
      issues: [{ title: 'Без срока' }, { title: 'Срок словами', due: '1 марта' }],
    },
  ],
};

const REPORT = { summary: 'записано', ops: [{ key: 'P1', title: 'Календарь', id: 'PRJ-9', status: 'created' }] };

const { says, result, block } = agentLines('sess-d');

const AGENT = [
  'read',
  out({ type: 'system', subtype: 'init', session_id: 'sess-d' }),
  block('kelm-draft', DRAFT),
  result,
  'read',
  block('kelm-apply-report', REPORT),
  result,
  'hang',
];


const clickButton = clickDialogButton;

/** A real click on the first (month) segment of a date field. */
async function clickMonth(kelm, element) {
  const { width } = await element.getRect();
  await kelm.driver.actions().move({ origin: element, x: -Math.floor(width / 2) + 14, y: 0 }).click().perform();
}

const PROJECT_DATE = (title) => `.lm3 .pv-h input[type="date"][title="${title}"]`;
const dueFields = (kelm) => kelm.driver.findElements(By.css('.lm3-issue .lm3-idet input.date'));
const fieldValues = (kelm, css) => kelm.run((selector) => [...document.querySelectorAll(selector)].map((e) => e.value), css);
const timeline = (kelm) =>
  kelm.run(() =>
    [...document.querySelectorAll('.lm3-day')].map((day) => [
      day.querySelector('.lm3-date').textContent,
      ...[...day.querySelectorAll('.lm3-ti')].map((item) => item.textContent),
    ]),
  );

test('the draft editor’s date fields in WebKitGTK', async (t) => {
  const { sandbox, kelm } = await methodWindow(t, AGENT);
  await openMethod(kelm, 'Linear-метод: Plan');
  await kelm.waitForSelector('.lm3 .lm3-setup textarea');
  await kelm.type('сроки');
  await kelm.press('Control+Enter');
  await kelm.waitForSelector('.lm3 .lm3-cols .lm3-issue');

  await t.test('the fields are date fields that hold the agent’s ISO dates', async () => {
    assert.deepEqual(
      await kelm.run(() => [...document.querySelectorAll('.lm3 .pv-h input.date')].map((e) => [e.title, e.type, e.value])),
      [
        ['start', 'date', '2027-02-01'],
        ['target', 'date', ''],
      ],
    );
  });

  await t.test('a date typed into an empty field is ISO in the draft and the timeline', async () => {
    await clickMonth(kelm, await kelm.element(PROJECT_DATE('target')));
    await kelm.type('03/04/2027');
    await kelm.waitFor((css) => document.querySelector(css).value === '2027-03-04', { args: [PROJECT_DATE('target')] });
    assert.deepEqual((await timeline(kelm)).find(([date]) => date === '2027-03-04'), ['2027-03-04', 'targetКалендарь']);
  });

  await t.test('an issue’s due date is typed the same way', async () => {
    const issueChevrons = await kelm.driver.findElements(By.css('.lm3-issue .tw'));
    for (const chevron of issueChevrons) await chevron.click();
    await kelm.waitFor(() => document.querySelectorAll('.lm3-issue .lm3-idet input.date').length === 2);
    // The agent's "1 марта" is no date the field can show: it stays empty.
    assert.deepEqual(await fieldValues(kelm, '.lm3-issue .lm3-idet input.date'), ['', '']);
    await clickMonth(kelm, (await dueFields(kelm))[0]);
    await kelm.type('02/15/2027');
    await kelm.waitFor(() => document.querySelector('.lm3-issue .lm3-idet input.date').value === '2027-02-15');
    assert.deepEqual((await timeline(kelm)).find(([date]) => date === '2027-02-15'), ['2027-02-15', 'dueБез срока']);
  });

  await t.test('a cleared field takes its date out of the timeline', async () => {
    await clickMonth(kelm, await kelm.element(PROJECT_DATE('start')));
    await kelm.press('Backspace', 'Tab', 'Backspace', 'Tab', 'Backspace');
    await kelm.waitFor(() => ![...document.querySelectorAll('.lm3-ti.start')].length);
    assert.deepEqual(await fieldValues(kelm, PROJECT_DATE('start')), ['']);
  });

  await t.test('Apply sends the typed dates as ISO and the agent’s own text as it was', async () => {
    // Out of the date fields first, so their last keys are taken.
    await kelm.run(() => document.activeElement?.blur?.());
    assert.deepEqual(await timeline(kelm), [
      ['1 марта', 'dueСрок словами'],
      ['2027-02-15', 'dueБез срока'],
      ['2027-03-04', 'targetКалендарь'],
    ]);
    await clickButton(kelm, 'Apply в Linear');
    const start = 'Apply — оператор подтвердил черновик';
    await eventually(() => agentMessages(sandbox).some((text) => text.startsWith(start)), { message: 'the agent read Apply' });
    const sent = fenced(agentMessages(sandbox).find((text) => text.startsWith(start)), 'kelm-draft');
    const [project] = sent.projects;
    assert.equal('start' in project, false, 'the cleared start is left out');
    assert.equal(project.target, '2027-03-04');
    assert.deepEqual(
      project.issues.map((issue) => [issue.title, issue.due]),
      [
        ['Без срока', '2027-02-15'],
        ['Срок словами', '1 марта'],
      ],
    );
    await kelm.waitForSelector('.lm3-op');
  });
});
