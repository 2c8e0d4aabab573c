// A Secret Service of one sandbox: its own D-Bus session bus and an unlocked
// gnome-keyring on it, so the secrets of one check never meet another's (the
// checks of the test session run at once on its shared bus otherwise). The
// program finds it through DBUS_SESSION_BUS_ADDRESS; entries are read and
// written with secret-tool under service "kelm", as the program stores them.
import { execFile } from 'node:child_process';
import { existsSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { promisify } from 'node:util';

import { spawnLogged, stopProcess } from './processes.mjs';
import { eventually } from './wait.mjs';

const execFileAsync = promisify(execFile);

export const SECRET_SERVICE_NAME = 'kelm';

/**
 * Starts the bus and the keyring below `root` (HOME `home` holds the keyring
 * files). Resolves with {address, store(name, value), lookup(name), stop()}.
 */
export async function startSecretService({ root, home, logFile }) {
  const runtime = join(root, 'run');
  mkdirSync(runtime, { recursive: true, mode: 0o700 });
  const socket = join(runtime, 'bus');
  const address = `unix:path=${socket}`;
  // No DISPLAY: nothing the bus activates opens windows or grabs keys.
  const env = {
    PATH: process.env.PATH,
    HOME: home,
    XDG_RUNTIME_DIR: runtime,
    DBUS_SESSION_BUS_ADDRESS: address,
    LANG: 'C.UTF-8',
  };
  const bus = spawnLogged('dbus-daemon', ['--session', '--nofork', '--nopidfile', `--address=${address}`], {
    env,
    logFile,
  });
  let keyring = null;
  const stop = async () => {
    await stopProcess(keyring);
    await stopProcess(bus);
  };
  try {
    await eventually(() => existsSync(socket), { timeout: 10_000, message: 'the sandbox D-Bus socket' });
    keyring = spawnLogged('gnome-keyring-daemon', ['--foreground', '--unlock', '--components=secrets'], {
      env,
      logFile,
      input: 'kelm-test',
    });
    await execFileAsync('gdbus', ['wait', '--session', '--timeout', '15', 'org.freedesktop.secrets'], {
      env,
      timeout: 20_000,
    });
  } catch (error) {
    await stop();
    throw new Error(`the sandbox Secret Service did not start: ${error.message}; see ${logFile}`);
  }

  const tool = (args, input) =>
    new Promise((resolve, reject) => {
      const child = execFile('secret-tool', args, { env, timeout: 15_000 }, (error, stdout, stderr) => {
        if (error && error.code !== 1) reject(new Error(`secret-tool ${args[0]}: ${stderr || error.message}`));
        else resolve({ found: !error, stdout });
      });
      // Only store reads its stdin: lookup and clear may have exited before
      // the write, and the pipe's EPIPE then says nothing the exit does not.
      child.stdin.on('error', () => {});
      child.stdin.end(input ?? '');
    });

  return {
    address,
    /** Stores `value` under service "kelm" and user name `name`. */
    async store(name, value) {
      await tool(['store', `--label=${SECRET_SERVICE_NAME}: ${name}`, 'service', SECRET_SERVICE_NAME, 'username', name], value);
    },
    /** Removes the entry; a missing one is no error. */
    async clear(name) {
      await tool(['clear', 'service', SECRET_SERVICE_NAME, 'username', name]);
    },
    /** The stored text, or null when there is no such entry. */
    async lookup(name) {
      const { found, stdout } = await tool(['lookup', 'service', SECRET_SERVICE_NAME, 'username', name]);
      return found ? stdout : null;
    },
    stop,
  };
}
