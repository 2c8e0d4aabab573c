// Child processes of the checks: started with their output in a log file,
// stopped by their own pid (SIGTERM, then SIGKILL), never by name.
import { spawn } from 'node:child_process';
import { openSync, closeSync, readdirSync, readFileSync } from 'node:fs';
import { setTimeout as sleep } from 'node:timers/promises';

/**
 * Starts `command` with its stdout and stderr appended to `logFile`.
 * `extraFds` are passed on after stdio (fd 3, 4, ...); `input`, when given,
 * is written to its stdin, which is then closed.
 */
export function spawnLogged(command, args, { env, logFile, extraFds = [], input }) {
  const log = openSync(logFile, 'a');
  try {
    const stdin = input === undefined ? 'ignore' : 'pipe';
    const child = spawn(command, args, { env, stdio: [stdin, log, log, ...extraFds] });
    if (input !== undefined) child.stdin.end(input);
    child.exited = new Promise((resolve) => {
      child.once('exit', (code, signal) => resolve({ code, signal }));
      child.once('error', (error) => resolve({ code: null, signal: null, error }));
    });
    return child;
  } finally {
    closeSync(log);
  }
}

function isRunning(child) {
  return child.exitCode === null && child.signalCode === null;
}

/** SIGTERM, up to `graceMs` to exit, then SIGKILL. */
export async function stopProcess(child, graceMs = 5000) {
  if (!child || !isRunning(child)) return;
  child.kill('SIGTERM');
  const ended = await Promise.race([child.exited.then(() => true), sleep(graceMs, false)]);
  if (!ended && isRunning(child)) {
    child.kill('SIGKILL');
    await child.exited;
  }
}

/** The pids below `pid` (children first), read from /proc. */
export function descendants(pid) {
  const found = [];
  const walk = (parent) => {
    let tasks = [];
    try {
      tasks = readdirSync(`/proc/${parent}/task`);
    } catch {
      return;
    }
    for (const task of tasks) {
      let children = '';
      try {
        children = readFileSync(`/proc/${parent}/task/${task}/children`, 'utf8');
      } catch {
        continue;
      }
      for (const child of children.split(' ').filter(Boolean).map(Number)) {
        found.push(child);
        walk(child);
      }
    }
  };
  walk(pid);
  return found;
}

/** The process's name as /proc keeps it (15 characters at most), or '' once it is gone. */
export function processName(pid) {
  try {
    return readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
  } catch {
    return '';
  }
}

/** Sends SIGKILL to each pid that still runs; gone ones are skipped. */
export function killPids(pids) {
  for (const pid of pids) {
    try {
      process.kill(pid, 'SIGKILL');
    } catch {
      // already gone
    }
  }
}
