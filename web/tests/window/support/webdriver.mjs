// WebKitWebDriver, one process per program instance (it starts the program
// with its own environment), and a selenium-webdriver session on it. Every
// request has a time-out: a driver that cannot reach the program hangs
// session creation for ever.
import { readFileSync, statSync } from 'node:fs';
import { createServer } from 'node:net';
import { setTimeout as sleep } from 'node:timers/promises';

import webdriver from 'selenium-webdriver';
import http from 'selenium-webdriver/http/index.js';

import { spawnLogged, stopProcess } from './processes.mjs';

const { Capabilities, WebDriver } = webdriver;

export const SESSION_TIMEOUT_MS = 90_000;
export const REQUEST_TIMEOUT_MS = 45_000;
// Page scripts may run this long; requests wait a little longer.
export const SCRIPT_TIMEOUT_MS = 30_000;

function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

function withTimeout(promise, ms, what) {
  let timer;
  const timeout = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`${what}: no answer in ${ms} ms`)), ms);
  });
  return Promise.race([promise, timeout]).finally(() => clearTimeout(timer));
}

// selenium's HTTP client with a time-out on every request.
class TimedClient {
  constructor(url) {
    this.inner = new http.HttpClient(url);
    this.sessionTimeoutMs = SESSION_TIMEOUT_MS;
  }

  send(request) {
    const creating = request.method === 'POST' && request.path === '/session';
    const ms = creating ? this.sessionTimeoutMs : REQUEST_TIMEOUT_MS;
    return withTimeout(this.inner.send(request), ms, `WebDriver ${request.method} ${request.path}`);
  }
}

async function answersStatus(port) {
  try {
    const response = await fetch(`http://127.0.0.1:${port}/status`, {
      signal: AbortSignal.timeout(2000),
    });
    return response.ok;
  } catch {
    return false;
  }
}

/**
 * Starts WebKitWebDriver with `env` (the program inherits it) and waits until
 * it answers. A port that another process took meanwhile ends the driver at
 * once; then it tries another.
 */
export function logSize(logFile) {
  try {
    return statSync(logFile).size;
  } catch {
    return 0;
  }
}

export async function startDriver({ env, logFile }) {
  for (let attempt = 0; attempt < 3; attempt++) {
    const port = await freePort();
    const child = spawnLogged('WebKitWebDriver', [`--port=${port}`], { env, logFile });
    const deadline = Date.now() + 10_000;
    while (Date.now() < deadline && child.exitCode === null && child.signalCode === null) {
      if (await answersStatus(port)) return { child, port };
      await sleep(100);
    }
    await stopProcess(child);
  }
  throw new Error(`WebKitWebDriver did not come up; see ${logFile}`);
}

// What the program prints when the inspector port the driver chose for it was
// taken by another process meanwhile (drivers of parallel checks pick theirs
// at the same time): the session then never comes up.
const INSPECTOR_PORT_TAKEN = 'Failed to start remote inspector server';

/** The log's text from byte `offset` on (empty while it does not exist). */
function logFrom(logFile, offset) {
  try {
    return readFileSync(logFile).subarray(offset).toString('utf8');
  } catch {
    return '';
  }
}

/**
 * A session that starts `binary --automation`; rejects after the time-out,
 * and at once, with `error.retryable` set, when the program's output in
 * `logFile` (from byte `logOffset`) says its inspector port was taken.
 */
export async function createSession(
  port,
  binary,
  { timeoutMs = SESSION_TIMEOUT_MS, logFile = null, logOffset = 0 } = {},
) {
  const client = new TimedClient(`http://127.0.0.1:${port}`);
  client.sessionTimeoutMs = timeoutMs;
  const capabilities = new Capabilities({
    'webkitgtk:browserOptions': { binary, args: ['--automation'] },
  });
  const driver = WebDriver.createSession(new http.Executor(client), capabilities);
  const session = driver.getSession();
  let watching = Boolean(logFile);
  const portTaken = (async () => {
    while (watching) {
      if (logFrom(logFile, logOffset).includes(INSPECTOR_PORT_TAKEN)) {
        const error = new Error('the program could not open its inspector port');
        error.retryable = true;
        throw error;
      }
      await sleep(250);
    }
    return new Promise(() => {});
  })();
  try {
    await Promise.race([session, portTaken]);
  } catch (error) {
    session.catch(() => {});
    throw error;
  } finally {
    watching = false;
    portTaken.catch(() => {});
  }
  await driver.manage().setTimeouts({ script: SCRIPT_TIMEOUT_MS });
  return driver;
}
