// A private X display per program instance. kelm grabs the global shortcut
// (Super+U) on its display when it starts; on one shared display a check's
// window would take that grab from another check's, so every instance gets
// its own Xvfb, and xdotool aimed at that display reaches only that window.
import { setTimeout as sleep } from 'node:timers/promises';

import { spawnLogged, stopProcess } from './processes.mjs';

const SCREEN = '1600x1000x24';

/** Starts Xvfb on a free display number; resolves with {display, stop}. */
export async function startXvfb(logFile, timeoutMs = 15_000) {
  // Xvfb writes the display number it took on fd 3.
  const child = spawnLogged(
    'Xvfb',
    ['-displayfd', '3', '-screen', '0', SCREEN, '-nolisten', 'tcp', '-noreset'],
    { env: process.env, logFile, extraFds: ['pipe'] },
  );
  const number = await new Promise((resolve, reject) => {
    let text = '';
    const timer = setTimeout(() => reject(new Error(`Xvfb gave no display in ${timeoutMs} ms`)), timeoutMs);
    child.stdio[3].on('data', (chunk) => {
      text += chunk;
      if (text.includes('\n')) {
        clearTimeout(timer);
        resolve(text.trim());
      }
    });
    child.exited.then(({ code, error }) => {
      clearTimeout(timer);
      reject(new Error(`Xvfb ended before giving a display (code ${code}) ${error ?? ''}; see ${logFile}`));
    });
  }).catch(async (error) => {
    await stopProcess(child);
    throw error;
  });
  child.stdio[3].destroy();
  // The number comes once the server listens; a short pause lets it settle.
  await sleep(50);
  return {
    display: `:${number}`,
    stop: () => stopProcess(child),
  };
}
