// What the checks of the Linear method dialog share: the fake agent's script
// lines, a signed-in window with a projects folder, and the palette's road
// into a method.
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import webdriver from 'selenium-webdriver';

import { createSandbox, waitForApp } from './window-check.mjs';

const { By } = webdriver;

/** A stdout line of the fake agent, in the script's escaped TEXT form. */
export const scriptOut = (line) => `out ${JSON.stringify(line).replaceAll('\\', '\\\\')}`;

/** A signed-in window whose agents run `agentScript` in a projects folder of the sandbox. */
export async function methodWindow(t, agentScript) {
  const sandbox = createSandbox(t);
  const projects = join(sandbox.home, 'projects');
  mkdirSync(projects, { recursive: true });
  sandbox.env.KELM_PROJECTS_DIR = projects;
  sandbox.agentScript(agentScript);
  await sandbox.signIn();
  const kelm = await sandbox.launch();
  await waitForApp(kelm);
  return { sandbox, kelm };
}

/** Opens the palette and picks the entry titled `title` ("Linear-метод: Plan"). */
export async function openMethod(kelm, title) {
  await kelm.press('Control+k');
  await kelm.waitForSelector('.modal .m-search input');
  await kelm.driver.findElement(By.xpath(`//div[contains(@class, "m-item")][.//span[@class="m-t" and text()="${title}"]]`)).click();
}

/** The fake agent's lines of the conversation `sessionId`. */
export function agentLines(sessionId) {
  const says = (text) =>
    scriptOut({ type: 'assistant', session_id: sessionId, message: { role: 'assistant', content: [{ type: 'text', text }] } });
  return {
    init: scriptOut({ type: 'system', subtype: 'init', session_id: sessionId }),
    says,
    result: scriptOut({ type: 'result', subtype: 'success', is_error: false, session_id: sessionId }),
    /** A report block of the method, fenced under its tag. */
    block: (tag, value) => says(`Готово.\n\`\`\`${tag}\n${JSON.stringify(value)}\n\`\`\``),
  };
}

/** The JSON inside the fence of an Apply message. */
export function fenced(message, tag) {
  const match = new RegExp(`\`\`\`${tag}\n([\\s\\S]*)\n\`\`\`$`).exec(message);
  return match ? JSON.parse(match[1]) : null;
}

/** A real click on the dialog's button that reads `text`. */
export const clickDialogButton = (kelm, text) =>
  kelm.driver.findElement(By.xpath(`//div[contains(@class, "lm3")]//button[contains(., "${text}")]`)).click();
