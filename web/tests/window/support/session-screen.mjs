// Helpers of the session screen's checks: stored rows and events, opening a
// session from the list, the composer, and what the fake agents were told.
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';

import { eventually } from './wait.mjs';

/** A registry row with the fields a session screen shows. */
export const sessionRow = (id, title, fields = {}) => ({
  id,
  title,
  kind: 'Adhoc',
  tab: 'sessions',
  phase: 'exec',
  status_word: 'paused',
  created_at: 1700000000,
  last_activity: 1700000000,
  ...fields,
});

/** A work folder of its own for each session, so no two agents share one. */
export function workdirFor(sandbox, name) {
  const folder = join(sandbox.home, 'projects', name);
  mkdirSync(folder, { recursive: true });
  return folder;
}

export const agentText = (sessionKey, text) => ({
  session_key: sessionKey,
  event: { kind: 'assistant', session_id: 'c-seeded', message: { role: 'assistant', content: [{ type: 'text', text }] } },
});

/** The texts of a message: its content when that is a string, else its text blocks. */
function messageTexts(message) {
  const content = message?.content;
  if (typeof content === 'string') return [content];
  return Array.isArray(content) ? content.filter((b) => b?.type === 'text').map((b) => b.text) : [];
}

/** The texts of the operator messages the fake agents read on stdin. */
export function agentMessages(sandbox) {
  return sandbox
    .agentStdin()
    .filter((line) => line?.type === 'user')
    .flatMap((line) => messageTexts(line.message));
}

/** The permission answers the fake agents read on stdin. */
export const controlResponses = (sandbox) => sandbox.agentStdin().filter((line) => line?.type === 'control_response');

/** Waits until some fake agent read a message containing `text`. */
export const agentGot = (sandbox, text, message = `the agent reads "${text}"`) =>
  eventually(() => agentMessages(sandbox).some((m) => m.includes(text)), { message, timeout: 30_000 });

/** Goes home (from anywhere) and opens the session with that title from the list. */
export async function openSession(kelm, title) {
  await kelm.run(() => document.activeElement?.blur?.());
  for (let i = 0; i < 3 && (await kelm.count('.back-btn')) > 0; i += 1) await kelm.press('Escape');
  await kelm.waitForSelector('.srow');
  const titles = await kelm.run(() => [...document.querySelectorAll('.srow .c-title')].map((e) => e.textContent));
  const index = titles.indexOf(title);
  if (index === -1) throw new Error(`no row "${title}" in ${JSON.stringify(titles)}`);
  await kelm.press('g', 'g');
  for (let i = 0; i < index; i += 1) await kelm.press('j');
  await kelm.press('Enter');
  await kelm.waitFor((t) => document.querySelector('.ch-title')?.textContent === t, { args: [title] });
}

/** Types a message into the composer and sends it with Enter. */
export async function sendFromComposer(kelm, text) {
  await kelm.click('[data-composer]');
  await kelm.type(text);
  await kelm.press('Enter');
}

export const composerText = (kelm) => kelm.run(() => document.querySelector('[data-composer]')?.value ?? null);

/** Takes the focus out of the composer, so plain letters reach the screen. */
export const blurComposer = (kelm) => kelm.run(() => document.activeElement?.blur?.());

/** The stored events of a session's key (its sub-sessions too). */
export const storedEvents = (kelm, sessionKey) => kelm.invoke('session_events', { sessionKey });

/** The operator's messages stored for a session. */
export async function storedOperatorTexts(kelm, sessionKey) {
  const events = await storedEvents(kelm, sessionKey);
  return events
    .filter((r) => r.event.kind === 'user' && r.event.session_id === null)
    .flatMap((r) => messageTexts(r.event.message));
}

export const registryRow = async (kelm, id) => (await kelm.invoke('list_sessions')).find((row) => row.id === id);

export const liveEntry = async (kelm, key) => (await kelm.invoke('snapshot_now')).sessions.find((s) => s.key === key);
