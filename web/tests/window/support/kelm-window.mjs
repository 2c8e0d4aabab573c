// One running kelm window driven through WebDriver, with helpers to read the
// page (DOM, computed styles), run scripts in it, wait for conditions, send
// keys and clicks, and take screenshots.
//
// Page functions (run, runAsync, waitFor) are written as ordinary functions
// in the check and run in the page: they see only their arguments, never the
// check's variables.
import { execFile } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import { dirname } from 'node:path';
import { promisify } from 'node:util';

import webdriver from 'selenium-webdriver';

import { addChord } from './keys.mjs';
import { eventually } from './wait.mjs';

const { By } = webdriver;
const run = promisify(execFile);

function source(fn) {
  if (typeof fn !== 'function') throw new TypeError('a page function is expected');
  return String(fn);
}

export class KelmWindow {
  /** @param driver selenium WebDriver; display the instance's X display. */
  constructor({ driver, display, sandbox }) {
    this.driver = driver;
    this.display = display;
    this.sandbox = sandbox;
  }

  /** Runs `fn(...args)` in the page and returns its (JSON-able) result. */
  run(fn, ...args) {
    return this.driver.executeScript(`return (${source(fn)}).apply(null, arguments);`, ...args);
  }

  /** Runs `fn(...args)` in the page and awaits the promise it returns. */
  async runAsync(fn, ...args) {
    const outcome = await this.driver.executeAsyncScript(
      `const done = arguments[arguments.length - 1];
       const args = Array.prototype.slice.call(arguments, 0, -1);
       Promise.resolve()
         .then(() => (${source(fn)}).apply(null, args))
         .then((value) => done({ ok: true, value: value === undefined ? null : value }),
               (e) => done({ ok: false, error: String(e && e.message !== undefined ? e.message : e) }));`,
      ...args,
    );
    if (!outcome.ok) throw new Error(`page: ${outcome.error}`);
    return outcome.value;
  }

  /**
   * Polls `fn(...args)` in the page until it returns a truthy value and
   * resolves with that value.
   */
  waitFor(fn, { args = [], timeout = 15_000, interval = 100, message } = {}) {
    return eventually(() => this.run(fn, ...args), {
      timeout,
      interval,
      message: message ?? `page condition ${source(fn).slice(0, 80)}`,
    });
  }

  /**
   * Calls a backend command through the page's bridge; resolves with its
   * value, rejects with the failure text.
   */
  async invoke(cmd, args = {}) {
    const reply = await this.runAsync(
      (c, a) => window.webkit.messageHandlers.kelm.postMessage({ cmd: c, args: a }),
      cmd,
      args,
    );
    const envelope = typeof reply === 'string' ? JSON.parse(reply) : reply;
    if (!envelope.ok) throw new Error(envelope.error);
    return envelope.value;
  }

  /** Resolves once an element matches `selector`. */
  waitForSelector(selector, options = {}) {
    return this.waitFor((s) => document.querySelector(s) !== null, {
      args: [selector],
      message: `an element "${selector}"`,
      ...options,
    });
  }

  count(selector) {
    return this.run((s) => document.querySelectorAll(s).length, selector);
  }

  /** The text of the first match, null when nothing matches. */
  text(selector) {
    return this.run((s) => document.querySelector(s)?.textContent ?? null, selector);
  }

  attribute(selector, name) {
    return this.run((s, n) => document.querySelector(s)?.getAttribute(n) ?? null, selector, name);
  }

  /**
   * Computed values of `properties` (CSS names, custom properties too) of the
   * first match, as {property: value}; `pseudo` is e.g. "::after".
   */
  computedStyle(selector, properties, pseudo = null) {
    return this.run(
      (s, props, p) => {
        const element = s === ':root' ? document.documentElement : document.querySelector(s);
        if (!element) throw new Error(`no element matches ${s}`);
        const style = getComputedStyle(element, p);
        return Object.fromEntries(props.map((name) => [name, style.getPropertyValue(name).trim()]));
      },
      selector,
      properties,
      pseudo,
    );
  }

  /** The WebDriver element of the first match (waits for it). */
  async element(selector) {
    await this.waitForSelector(selector);
    return this.driver.findElement(By.css(selector));
  }

  /** A WebDriver click (pointer events at the element's centre). */
  async click(selector) {
    await (await this.element(selector)).click();
  }

  /**
   * Sends key chords to the focused element: press('Control+k'),
   * press('g', 's'), press('Alt+Shift+f'), press('Escape').
   */
  async press(...chords) {
    const actions = this.driver.actions();
    for (const chord of chords) addChord(actions, chord);
    await actions.perform();
  }

  /** Types text into the focused element, character by character. */
  async type(text) {
    await this.driver.actions().sendKeys(text).perform();
  }

  /** Saves a PNG of the window to `path`, once the page has painted. */
  async screenshot(path) {
    // Right after a change the window may not have painted it yet.
    await this.runAsync(
      () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => resolve(true)))),
    ).catch(() => {});
    const png = await this.driver.takeScreenshot();
    mkdirSync(dirname(path), { recursive: true });
    writeFileSync(path, Buffer.from(png, 'base64'));
    return path;
  }

  /** Runs xdotool against this instance's own display (X-level keys, global shortcut). */
  async xdotool(...args) {
    await run('xdotool', args, { env: { ...process.env, DISPLAY: this.display }, timeout: 15_000 });
  }
}
