// The world of one check: a fresh HOME, data folder (XDG_DATA_HOME) and bin
// folder first on PATH (the fake agent as `claude`, a recording `xdg-open`),
// seeded stores, loopback stand-ins, and the program instances started in it,
// each through its own WebKitWebDriver on its own X display.
//
// With a test context, everything is cleaned up after the test; when the
// test failed, a screenshot of each open window and the logs are kept first
// in the artifacts folder (artifactDir()/<test name>/).
import { execFile } from 'node:child_process';
import {
  chmodSync,
  copyFileSync,
  existsSync,
  linkSync,
  mkdirSync,
  mkdtempSync,
  readFileSync,
  readdirSync,
  rmSync,
  symlinkSync,
  writeFileSync,
} from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';

import { startAccountService } from './account-service.mjs';
import { KelmWindow } from './kelm-window.mjs';
import { descendants, killPids, stopProcess } from './processes.mjs';
import { artifactDir, programPath, programVersion } from './programs.mjs';
import { startSecretService } from './secret-service.mjs';
import { startStandIn } from './stand-in.mjs';
import { createSession, logSize, startDriver } from './webdriver.mjs';
import { startXvfb } from './xvfb.mjs';

const execFileAsync = promisify(execFile);

// The program's data folder below XDG_DATA_HOME.
export const APP_DIR_NAME = 'com.dravo-labs.kelm';

// Settings of the developer's own environment that would reach outside
// hosts or change what the program does; a check sets what it needs.
const CLEARED_VARIABLES = [
  'KELM_LINEAR_API_KEY',
  'LINEAR_API_KEY',
  'DRAVO_MIRREL_LINEAR_API_KEY',
  'LINEAR_BASE_URL',
  'KELM_LINEAR_TEAM_KEY',
  'KELM_PROJECTS_DIR',
  'KELM_REPO_BASE',
  'KELM_CREDIT_BUDGET_TOKENS',
  'KELM_PLAN_ALLOWED_TOOLS',
  'KELM_UPDATE_ENDPOINT',
  'KELM_UPDATE_PUBKEY',
  'KELM_SIGN_IN_BASE_URL',
  'KELM_SIGN_IN_CLIENT_ID',
  'KELM_SIGN_IN_MARK',
  'ANTHROPIC_API_KEY',
  'ANTHROPIC_AUTH_TOKEN',
  'FAKE_CLAUDE_SCRIPT',
  'FAKE_CLAUDE_RECORD',
  'WEBKIT_INSPECTOR_SERVER',
];

// Nothing listens on the discard port: an update check fails at once
// instead of reaching the real update server.
const NO_UPDATE_SERVER = 'http://127.0.0.1:9/kelm/latest.json';
// Likewise for the account service: a page that finds tokens is offline.
const NO_ACCOUNT_SERVICE = 'http://127.0.0.1:9';

// The secrets of a signed-in start, as the page stores them.
export const SIGN_IN_SECRET_PREFIX = 'kelm:dravo:';

function safeName(name) {
  return name.replace(/[^A-Za-z0-9._-]+/g, '_').slice(0, 120) || 'check';
}

function readLines(path) {
  if (!existsSync(path)) return [];
  return readFileSync(path, 'utf8').split('\n').filter(Boolean);
}

export class Sandbox {
  constructor(root) {
    this.root = root;
    this.home = join(root, 'home');
    this.dataHome = join(root, 'data');
    this.dataDir = join(this.dataHome, APP_DIR_NAME);
    this.configHome = join(root, 'config');
    this.cacheHome = join(root, 'cache');
    this.bin = join(root, 'bin');
    this.logs = join(root, 'logs');
    const dirs = [this.home, this.dataHome, this.configHome, this.cacheHome, this.bin, this.logs];
    for (const dir of dirs) mkdirSync(dir, { recursive: true });
    this.agentStdinLog = join(this.logs, 'agent-stdin.log');
    this.openedLog = join(this.logs, 'opened.log');
    /** Variables added to the program's environment; set them before launch(). */
    this.env = {};
    this.instances = [];
    this.standIns = [];
    this.secrets = null;
    this.seeds = 0;
    this.#installBin();
  }

  /** A fresh sandbox below the test session's folder (or the system's temp). */
  static create() {
    const base = process.env.KELM_TEST_HOME_ROOT || tmpdir();
    return new Sandbox(mkdtempSync(join(base, 'kelm-window-')));
  }

  #installBin() {
    symlinkSync(programPath('fakeClaude'), join(this.bin, 'claude'));
    const opener = join(this.bin, 'xdg-open');
    writeFileSync(
      opener,
      `#!/bin/sh\n# Records what kelm asked to open, one address a line.\nprintf '%s\\n' "$*" >> '${this.openedLog}'\n`,
    );
    chmodSync(opener, 0o755);
  }

  /** The environment the program instances get. */
  programEnv() {
    const env = { ...process.env };
    for (const name of CLEARED_VARIABLES) delete env[name];
    return {
      ...env,
      HOME: this.home,
      XDG_DATA_HOME: this.dataHome,
      XDG_CONFIG_HOME: this.configHome,
      XDG_CACHE_HOME: this.cacheHome,
      PATH: `${this.bin}:${process.env.PATH}`,
      // GTK and WebKit keep allocations until exit; the sanitizer build of
      // the program would report them as leaks.
      ASAN_OPTIONS: [process.env.ASAN_OPTIONS, 'detect_leaks=0'].filter(Boolean).join(':'),
      KELM_WEB_CONSOLE: '1',
      NO_COLOR: '1',
      KELM_UPDATE_ENDPOINT: NO_UPDATE_SERVER,
      KELM_SIGN_IN_BASE_URL: NO_ACCOUNT_SERVICE,
      FAKE_CLAUDE_STDIN_LOG: this.agentStdinLog,
      // The engine knows a gate by its tool use id: as with the real agent,
      // no two fake agents of a check name a tool use alike.
      FAKE_CLAUDE_UNIQUE_TOOL_IDS: '1',
      ...this.env,
    };
  }

  /**
   * Writes stored state before the program starts: sessions, views,
   * view_display, events, gates and questions as desktop/tests/seed reads
   * them. Resolves with the seed's report ({sessions, ..., first_seq, last_seq}).
   */
  async seed(description) {
    const file = join(this.logs, `seed-${++this.seeds}.json`);
    writeFileSync(file, JSON.stringify(description));
    try {
      const { stdout } = await execFileAsync(programPath('seed'), ['--data-dir', this.dataDir, file], {
        timeout: 30_000,
        maxBuffer: 1 << 20,
      });
      return JSON.parse(stdout);
    } catch (error) {
      throw new Error(`seeding failed: ${(error.stderr || error.message).trim()}`);
    }
  }

  /**
   * The fake agent's script for every agent the program starts from now on
   * (tests/support/fake_claude_script.h gives the steps); a list is joined
   * into lines.
   */
  agentScript(script) {
    const file = join(this.root, 'agent.script');
    writeFileSync(file, Array.isArray(script) ? `${script.join('\n')}\n` : script);
    this.env.FAKE_CLAUDE_SCRIPT = file;
    return file;
  }

  /** What the fake agents read on stdin so far: parsed JSON lines (text when not JSON). */
  agentStdin() {
    return readLines(this.agentStdinLog).map((line) => {
      try {
        return JSON.parse(line);
      } catch {
        return line;
      }
    });
  }

  /** The addresses the program handed to xdg-open so far. */
  opened() {
    return readLines(this.openedLog);
  }

  /** A loopback stand-in server (stand-in.mjs), closed with the sandbox. */
  async standIn(options) {
    const server = await startStandIn(options);
    this.standIns.push(server);
    return server;
  }

  /** The web UI's settings file, ui.json in the data folder: `values` merged into it. */
  uiSettings(values) {
    const file = join(this.dataDir, 'ui.json');
    const current = existsSync(file) ? JSON.parse(readFileSync(file, 'utf8')) : {};
    mkdirSync(this.dataDir, { recursive: true });
    writeFileSync(file, JSON.stringify({ ...current, ...values }));
    return { ...current, ...values };
  }

  /** ui.json as the program left it ({} when there is none). */
  readUiSettings() {
    const file = join(this.dataDir, 'ui.json');
    return existsSync(file) ? JSON.parse(readFileSync(file, 'utf8')) : {};
  }

  /**
   * The sandbox's own Secret Service (secret-service.mjs), started at the
   * first call: the program instances launched afterwards use its D-Bus
   * session bus instead of the test session's. Resolves with
   * {address, store(name, value), lookup(name)}.
   */
  async secretService() {
    if (!this.secrets) {
      this.secrets = await startSecretService({
        root: this.root,
        home: this.home,
        logFile: join(this.logs, 'secret-service.log'),
      });
      this.env.DBUS_SESSION_BUS_ADDRESS = this.secrets.address;
    }
    return this.secrets;
  }

  /**
   * A start that is already signed in: the account service as a stand-in
   * (account-service.mjs), KELM_SIGN_IN_BASE_URL pointing at it, and a
   * session it issued stored in the sandbox's Secret Service under the names
   * the sign-in uses. Call before launch(). Resolves with {account, user,
   * tokens}; account.service is the stand-in with its recorded requests.
   * The operator has been here before: the running version's what's new is
   * recorded as shown, unless `whatsNewSeen` is false.
   */
  async signIn({ user, whatsNewSeen = true } = {}) {
    if (whatsNewSeen) this.uiSettings({ lastSeenWhatsNewVersion: programVersion() });
    const secrets = await this.secretService();
    const account = await startAccountService(this, user ? { user } : {});
    const tokens = account.issue();
    const entries = {
      dravo_access: tokens.access_token,
      dravo_refresh: tokens.refresh_token,
      dravo_expires_at: tokens.expires_at,
      dravo_user: JSON.stringify(tokens.user),
    };
    for (const [key, value] of Object.entries(entries)) {
      await secrets.store(SIGN_IN_SECRET_PREFIX + key, value);
    }
    this.env.KELM_SIGN_IN_BASE_URL = account.baseUrl;
    return { account, user: tokens.user, tokens };
  }

  /**
   * A copy of the program inside the sandbox (a hard link when the file
   * system allows), for a check whose program replaces its own file: an
   * update installs over the running executable.
   */
  programCopy() {
    const copy = join(this.root, 'kelm');
    if (!existsSync(copy)) {
      try {
        linkSync(programPath('kelm'), copy);
      } catch {
        copyFileSync(programPath('kelm'), copy);
        chmodSync(copy, 0o755);
      }
    }
    return copy;
  }

  /**
   * Starts the program (`program`, the built one by default) through
   * WebKitWebDriver on a display of its own and waits until the page has
   * loaded. More than one instance may run.
   */
  async launch({ program = programPath('kelm') } = {}) {
    const index = this.instances.length + 1;
    const instance = { index, log: join(this.logs, `program-${index}.log`) };
    this.instances.push(instance);
    try {
      const xvfb = await startXvfb(join(this.logs, `xvfb-${index}.log`));
      instance.xvfb = xvfb;
      const env = { ...this.programEnv(), DISPLAY: xvfb.display };
      delete env.WAYLAND_DISPLAY;
      for (let attempt = 1; ; attempt++) {
        const logOffset = logSize(instance.log);
        const { child, port } = await startDriver({ env, logFile: instance.log });
        instance.driverProcess = child;
        try {
          instance.driver = await createSession(port, program, { logFile: instance.log, logOffset });
          break;
        } catch (error) {
          if (!error.retryable || attempt >= 3) throw error;
          await this.#stopDriver(instance);
        }
      }
      instance.window = new KelmWindow({ driver: instance.driver, display: xvfb.display, sandbox: this });
      await instance.window.waitFor(
        () => document.readyState === 'complete' && location.href === 'kelm://localhost/index.html',
        { timeout: 30_000, message: 'the page loading' },
      );
      return instance.window;
    } catch (error) {
      error.message += ` (program output: ${instance.log})`;
      await this.#stopInstance(instance);
      throw error;
    }
  }

  async #stopInstance(instance) {
    await this.#stopDriver(instance);
    await instance.xvfb?.stop();
    instance.window = null;
  }

  /** The driver, its session and the program it started (the display stays). */
  async #stopDriver(instance) {
    const driverPid = instance.driverProcess?.pid;
    const started = driverPid ? descendants(driverPid) : [];
    if (instance.driver) {
      await instance.driver.quit().catch(() => {});
      instance.driver = null;
    }
    await stopProcess(instance.driverProcess);
    instance.driverProcess = null;
    // The program and its web processes, should the driver have left them.
    killPids(started);
  }

  /** Stops one instance (its window), keeping the sandbox for another launch. */
  async stop(window) {
    const instance = this.instances.find((i) => i.window === window);
    if (instance) await this.#stopInstance(instance);
  }

  /** Screenshots of the open windows and every log, into artifactDir()/<name>/. */
  async keepEvidence(name) {
    const dir = join(artifactDir(), safeName(name));
    mkdirSync(dir, { recursive: true });
    for (const instance of this.instances) {
      if (instance.window) {
        await instance.window
          .screenshot(join(dir, `window-${instance.index}.png`))
          .catch((error) => writeFileSync(join(dir, `window-${instance.index}.error.txt`), String(error)));
      }
    }
    const logs = [
      ...readdirSafe(this.logs).map((name) => [join(this.logs, name), name]),
      [join(this.dataDir, 'logs', 'kelm.log'), 'kelm.log'],
    ];
    for (const [from, to] of logs) {
      if (existsSync(from)) copyFileSync(from, join(dir, to));
    }
    return dir;
  }

  /** Stops every instance, stand-in and the Secret Service, and removes the folders. */
  async dispose() {
    for (const instance of this.instances) await this.#stopInstance(instance);
    await Promise.all(this.standIns.map((server) => server.close()));
    await this.secrets?.stop();
    if (process.env.KELM_KEEP_SANDBOX !== '1') rmSync(this.root, { recursive: true, force: true });
  }
}

function readdirSafe(dir) {
  try {
    return readdirSync(dir);
  } catch {
    return [];
  }
}
