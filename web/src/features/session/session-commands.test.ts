import { describe, expect, it, vi } from 'vitest';

import { settle, store, useStoreHarness } from '../../testing/store-harness';
import { sessionRow } from '../../testing/session-rows';
import type { GateItem } from '../feed/feed-item';
import { answerGate, approveGate, CONTINUE_PLANNING_MESSAGE, denyGate, resumeSession, stopAfterConfirm } from './session-commands';

const backend = useStoreHarness();

const gate = (tool: string): GateItem => ({ kind: 'gate', id: 'tu-1', seq: 1, tool, cmd: '', input: {} });

describe('gate decisions', () => {
  it.each([
    { name: 'plan exit in mode all', act: () => approveGate('s-1', gate('ExitPlanMode'), 'all'), cmd: 'approve_exit_plan_mode', args: [{ id: 's-1', toolUseId: 'tu-1', mode: 'all' }] },
    { name: 'plan exit in mode safe', act: () => approveGate('s-1', gate('ExitPlanMode'), 'safe'), cmd: 'approve_exit_plan_mode', args: [{ id: 's-1', toolUseId: 'tu-1', mode: 'safe' }] },
    { name: 'plan exit without a mode', act: () => approveGate('s-1', gate('ExitPlanMode')), cmd: 'approve_exit_plan_mode', args: [{ id: 's-1', toolUseId: 'tu-1', mode: 'all' }] },
    { name: 'a tool', act: () => approveGate('s-1', gate('Bash')), cmd: 'resolve_gate', args: [{ toolUseId: 'tu-1', approve: true }] },
    { name: 'a question is not approved', act: () => approveGate('s-1', gate('AskUserQuestion')), cmd: 'resolve_gate', args: [] },
    { name: 'plan exit denied', act: () => denyGate(gate('ExitPlanMode')), cmd: 'resolve_gate', args: [{ toolUseId: 'tu-1', approve: false, message: CONTINUE_PLANNING_MESSAGE }] },
    { name: 'a tool denied', act: () => denyGate(gate('Bash')), cmd: 'resolve_gate', args: [{ toolUseId: 'tu-1', approve: false }] },
    { name: 'a question denied', act: () => denyGate(gate('AskUserQuestion')), cmd: 'resolve_gate', args: [{ toolUseId: 'tu-1', approve: false }] },
  ])('$name', async ({ act, cmd, args }) => {
    backend().answer('approve_exit_plan_mode', null);
    backend().answer('resolve_gate', null);
    act();
    await settle();
    expect(backend().callsOf(cmd).map((c) => c.args)).toEqual(args);
  });

  it('an approved plan exit loads the rows again; a failed one does not', async () => {
    const moved = sessionRow({ id: 's-1', phase: 'exec', autonomy: 'all' });
    backend().answer('list_sessions', [moved]);
    backend().answer('approve_exit_plan_mode', null);
    approveGate('s-1', gate('ExitPlanMode'), 'all');
    await settle();
    expect(store().rows).toEqual([moved]);

    backend().fail('approve_exit_plan_mode', 'approve_exit_plan_mode: mode должен быть all|safe, не x');
    const lists = backend().callsOf('list_sessions').length;
    approveGate('s-1', gate('ExitPlanMode'), 'safe');
    await settle();
    expect(backend().callsOf('list_sessions')).toHaveLength(lists);
  });

  it('an answer resolves with the updated input and resumes without waiting for it', async () => {
    backend().handle('resolve_gate', () => new Promise(() => {}));
    const resume = vi.fn();
    const updatedInput = { questions: [], answers: { 'Куда?': 'main' } };
    answerGate(gate('AskUserQuestion'), updatedInput, resume);
    expect(resume).toHaveBeenCalledWith('Ответ оператора на твой вопрос: Куда? → main. Продолжай.');
    await settle();
    expect(backend().callsOf('resolve_gate').map((c) => c.args)).toEqual([{ toolUseId: 'tu-1', approve: true, updatedInput }]);
  });
});

describe('resumeSession', () => {
  it('clears the error, resumes and loads the rows', async () => {
    backend().answer('resume_session', null);
    const setError = vi.fn();
    expect(await resumeSession('s-1', 'дальше', setError)).toBeNull();
    expect(setError.mock.calls).toEqual([[null]]);
    expect(backend().callsOf('resume_session').map((c) => c.args)).toEqual([{ id: 's-1', input: 'дальше' }]);
    expect(backend().callsOf('list_sessions')).toHaveLength(1);
  });

  it('a failed resume becomes the error; a failed reload too, though the message went in', async () => {
    const setError = vi.fn();
    backend().fail('resume_session', 'session s-1 not found');
    expect(await resumeSession('s-1', '', setError)).toBe('session s-1 not found');
    expect(setError).toHaveBeenLastCalledWith('session s-1 not found');

    backend().answer('resume_session', null);
    backend().fail('list_sessions', 'database is locked');
    expect(await resumeSession('s-1', '', setError)).toBeNull();
    expect(setError).toHaveBeenLastCalledWith('database is locked');
  });
});

describe('stopAfterConfirm', () => {
  it('asks after the key is handled and stops only when confirmed', async () => {
    backend().answer('stop_session', null);
    const confirm = vi.fn().mockReturnValueOnce(false).mockReturnValueOnce(true);
    stopAfterConfirm('s-1', confirm);
    expect(confirm).not.toHaveBeenCalled();
    vi.advanceTimersByTime(0);
    expect(confirm).toHaveBeenCalledTimes(1);
    await settle();
    expect(backend().callsOf('stop_session')).toEqual([]);
    stopAfterConfirm('s-1', confirm);
    vi.advanceTimersByTime(0);
    await settle();
    expect(backend().callsOf('stop_session').map((c) => c.args)).toEqual([{ id: 's-1' }]);
  });
});
