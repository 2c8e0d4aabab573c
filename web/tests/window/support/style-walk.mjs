// Helpers of the walk over every screen (styles.test.mjs): steps that keep
// going after a failure, so one screen that did not open still leaves the
// report of all the others, and the ways back to a quiet home screen.
import webdriver from 'selenium-webdriver';

import { openMethod } from './method-window.mjs';

const { Origin } = webdriver;

/** Runs named steps one after another; a failed step is noted and the walk goes on. */
export function walker(label, kelm) {
  const failures = [];
  const step = async (name, body) => {
    try {
      await body();
    } catch (error) {
      // Where the focus was tells most about a key that went astray.
      const focus = await kelm.run(() => document.activeElement?.outerHTML.slice(0, 160) ?? null).catch(() => null);
      failures.push(`${label} › ${name}: ${error?.message ?? error} (focus: ${focus})`);
      await quiet(kelm).catch(() => {});
    }
  };
  return { step, failures };
}

/** Closes overlays and modals and leaves the session screen. */
export async function quiet(kelm) {
  await kelm.run(() => document.activeElement?.blur?.());
  for (let i = 0; i < 4; i += 1) {
    if ((await kelm.count('.modal-host, .sc-overlay, .back-btn, .vmenu, .bg-panel')) === 0) break;
    await kelm.press('Escape');
    await kelm.run(() => document.activeElement?.blur?.());
  }
}

/** Opens a palette entry by its title. */
export async function fromPalette(kelm, title) {
  await quiet(kelm);
  await openMethod(kelm, title);
}

/** Clicks the first element of `selector` whose text is (else holds) `text`, through the page. */
export const clickText = (kelm, selector, text) =>
  kelm.run(
    (css, label) => {
      const all = [...document.querySelectorAll(css)];
      const element = all.find((e) => e.textContent.trim() === label) ?? all.find((e) => e.textContent.includes(label));
      if (!element) throw new Error(`no ${css} reads "${label}"`);
      element.click();
      return true;
    },
    selector,
    text,
  );

/** A real pointer press on `selector`, moved by dx, dy in steps, then released. */
export async function drag(kelm, selector, dx, dy = 0) {
  const element = await kelm.element(selector);
  const actions = kelm.driver.actions().move({ origin: element }).press();
  for (let i = 0; i < 4; i += 1) actions.move({ origin: Origin.POINTER, x: Math.round(dx / 4), y: Math.round(dy / 4) });
  await actions.perform();
  // The held state shows for a moment before the release.
  await new Promise((resolve) => setTimeout(resolve, 150));
  await kelm.driver.actions().release().perform();
}

/** A script step of the fake agent printing one stream-json line. */
export { scriptOut as out } from './method-window.mjs';

export const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
