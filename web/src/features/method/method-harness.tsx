// The method dialog inside the signed-in App on the fake backend, for its
// tests: opening it, the backend's answers and the events of its session.

import { act, screen, waitFor } from '@testing-library/react';
import { expect } from 'vitest';

import { emitSnapshot, renderApp, store } from '../../testing/app-harness';
import type { FakeBackend } from '../../testing/fake-backend';
import { liveSession, snapshotOf } from '../../testing/session-rows';
import type { LiveStatusWord, MethodName, PendingRequest } from '../../types/records';

export const KEY = 'lm-plan-1767500000000';

let seq = 100;

/** Delivers one stored event of the method session as the backend does. */
export function emitEvent(backend: FakeBackend, event: object, key = KEY): number {
  seq += 1;
  const record = { seq, session_key: key, event };
  act(() => backend.emit('kelm://stream-event', record));
  return seq;
}

/** A snapshot in which the method session has the status word, with its pending requests. */
export function emitStatus(backend: FakeBackend, word: LiveStatusWord, pending: PendingRequest[] = [], key = KEY): void {
  emitSnapshot(backend, snapshotOf([liveSession(key, { status_word: word })], { pending }));
}

export const dialogEl = () => screen.getByRole('dialog', { name: 'Linear-метод' });
export const stageOf = () => dialogEl().dataset.stage;
export const button = (name: string | RegExp) => screen.getByRole('button', { name });

/** The App with the dialog of `method` open; start_method_session answers with `key`. */
export async function openDialog(backend: FakeBackend, method: MethodName, key = KEY, seed?: string) {
  backend.answer('start_method_session', key);
  backend.answer('delete_session', null);
  backend.answer('send_input', null);
  backend.answer('resolve_gate', null);
  const app = await renderApp(backend);
  act(() => store().setModal({ kind: 'linear', method, ...(seed === undefined ? {} : { seed }) }));
  return app;
}

/** Types the target and presses "Запустить"; waits until the dialog drafts. */
export async function startWith(app: Awaited<ReturnType<typeof openDialog>>, target: string) {
  await app.user.type(screen.getByRole('textbox', { name: /Цель/ }), target);
  await app.user.click(button(/Запустить/));
  await waitFor(() => expect(stageOf()).toBe('drafting'));
}

export const notices = () =>
  [...document.querySelectorAll('.toast:not(.warn)')].map((t) => t.querySelector('.t-tt')?.textContent);
