import { describe, expect, it } from 'vitest';

import type { MainView } from '../../store/app-state';
import { sessionRow, snapshotOf } from '../../testing/session-rows';
import type { PendingRequest } from '../../types/records';
import { pendingToastOf } from './pending-toast-model';

const request = (request_id: string, session_key: string, prompt: string): PendingRequest => ({
  request_id,
  session_key,
  prompt,
  seq: 1,
});

const HOME: MainView = { kind: 'home' };
const rows = [sessionRow({ id: 's1', title: 'Починить вход' }), sessionRow({ id: 's2', title: 'Релиз' })];
const BASH = request('r1', 's1', 'Bash: rm -rf build');
const QUESTION = request('r2', 's2:web', 'Вопрос: какой порт?');
const UNKNOWN = request('r3', 'gone', 'Edit: main.ts');
const METHOD_GATE = request('r4', 'lm-plan-1', 'Bash: gh issue list');

describe('the pending request toast', () => {
  it.each([
    {
      name: 'a permission request outside its session',
      pending: [BASH],
      look: { requestId: 'r1', sessionId: 's1', question: false, title: 'Запрос разрешения · Починить вход', body: 'Bash: rm -rf build' },
    },
    {
      name: 'a question of a sub-session, named by its session',
      pending: [QUESTION],
      look: { requestId: 'r2', sessionId: 's2', question: true, title: 'Агент спрашивает · Релиз' },
    },
    { name: 'a session with no row is named by its id', pending: [UNKNOWN], look: { title: 'Запрос разрешения · gone' } },
    { name: 'the first request that is not dismissed', pending: [BASH, QUESTION], dismissed: ['r1'], look: { requestId: 'r2' } },
    { name: 'every request dismissed', pending: [BASH], dismissed: ['r1'], look: null },
    { name: 'no request', pending: [], look: null },
    { name: 'hidden while its session is open', pending: [BASH], view: { kind: 'session', id: 's1' }, look: null },
    {
      name: 'hidden while the session of its sub-session is open',
      pending: [QUESTION, BASH],
      view: { kind: 'session', id: 's2' },
      look: null,
    },
    { name: 'shown while another session is open', pending: [BASH], view: { kind: 'session', id: 's2' }, look: { requestId: 'r1' } },
    { name: 'the open method dialog answers its own session', pending: [METHOD_GATE], methodKey: 'lm-plan-1', look: null },
    {
      name: 'the next request after those of the open method dialog',
      pending: [METHOD_GATE, BASH],
      methodKey: 'lm-plan-1',
      look: { requestId: 'r1' },
    },
    {
      name: 'a method session without its dialog',
      pending: [METHOD_GATE],
      methodKey: 'lm-hunt-2',
      look: { requestId: 'r4', title: 'Запрос разрешения · lm-plan-1' },
    },
  ] as {
    name: string;
    pending: PendingRequest[];
    dismissed?: string[];
    view?: MainView;
    methodKey?: string;
    look: object | null;
  }[])(
    '$name',
    ({ pending, dismissed = [], view = HOME, methodKey = null, look }) => {
      const result = pendingToastOf(snapshotOf([], { pending }), view, rows, dismissed, methodKey);
      if (look === null) expect(result).toBeNull();
      else expect(result).toMatchObject(look);
    },
  );

  it('shows nothing without a snapshot', () => {
    expect(pendingToastOf(null, HOME, rows, [])).toBeNull();
  });
});
