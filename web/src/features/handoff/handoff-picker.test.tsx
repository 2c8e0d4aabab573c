import { act, cleanup, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import { useAppStore } from '../../store/app-store';
import { ModalOfStore } from '../../testing/modal-of-store';
import { useFakeTimerUser } from '../../testing/fake-timer-user';
import { sessionRow } from '../../testing/session-rows';
import { deferred, settle, START_MS, store, useStoreHarness } from '../../testing/store-harness';
import type { HandoffEntry } from '../../types/records';
import { HandoffPicker } from './handoff-picker';

const backend = useStoreHarness();
const fakeTimerUser = useFakeTimerUser();
let user: ReturnType<typeof fakeTimerUser>;

const NOW_S = START_MS / 1000;

const entry = (issue: string, repo: string, ago: number, brief = `# Handoff ${issue}\n\nСессия: s-1\nСтатус: paused`): HandoffEntry => ({
  repo,
  issue,
  path: `/home/op/projects/${repo}/.handoff/${issue}.md`,
  modified: NOW_S - ago,
  brief,
});

const NOTES = [entry('DRAVO-7', 'kelm', 30), entry('DRAVO-3', 'site', 7_200, '# одна строка')];

async function openPicker() {
  // The store's clock, which its start-up ticks every second.
  useAppStore.setState({ now: START_MS, modal: { kind: 'handoff' } });
  render(<ModalOfStore kind="handoff" render={() => <HandoffPicker />} />);
  await act(settle);
}

const rows = () =>
  [...document.querySelectorAll('.ho-row')].map((row) => [
    row.querySelector('.ho-h')?.textContent,
    row.querySelector('.ho-brief')?.textContent,
    row.querySelector('button')?.textContent,
  ]);
const body = () => document.querySelector('.lm-body')?.textContent;
const resumeButtons = () => screen.getAllByRole('button', { name: /Resume|поднимаю…/ });

beforeEach(() => {
  user = fakeTimerUser();
  backend().answer('handoff_list', NOTES);
  backend().answer('handoff_resume', 's-new');
  backend().answer('list_sessions', [sessionRow({ id: 's-new', title: 'resume DRAVO-7' })]);
});

afterEach(cleanup);

describe('the handoff picker', () => {
  it('lists the notes once with issue, repository, age and brief line', async () => {
    const list = deferred<HandoffEntry[]>();
    backend().handle('handoff_list', () => list.promise);
    await openPicker();
    expect(body()).toBe('сканирую…');
    list.resolve(NOTES);
    await act(settle);
    expect(rows()).toEqual([
      ['DRAVO-7kelm1м назад', ' · Сессия: s-1 · Статус: paused', 'Resume'],
      ['DRAVO-3site2ч назад', '', 'Resume'],
    ]);
    expect(backend().callsOf('handoff_list')).toHaveLength(1);
    expect(document.querySelector('.lm-head')?.textContent).toBe('Resume · handoffОткрытые handoff.handoff/<issue>.md по всем репо');
  });

  it('says when there is nothing to resume', async () => {
    backend().answer('handoff_list', []);
    await openPicker();
    expect(body()).toBe('открытых handoff нет — все сессии сданы или подобраны');
  });

  it('shows a failed list in the red box, with no rows', async () => {
    backend().fail('handoff_list', 'handoff dir: permission denied');
    await openPicker();
    expect(document.querySelector('.lm3-err')?.textContent).toBe('handoff dir: permission denied');
    expect(rows()).toEqual([]);
    expect(body()).not.toContain('сканирую…');
  });

  it('resumes into a new session that opens, with the toast, and closes', async () => {
    await openPicker();
    await user.click(resumeButtons()[0] as HTMLElement);
    await act(settle);
    expect(backend().callsOf('handoff_resume').map((call) => call.args)).toEqual([{ repo: 'kelm', issue: 'DRAVO-7' }]);
    expect(store().rows.map((row) => row.id)).toEqual(['s-new']);
    expect(store().view).toEqual({ kind: 'session', id: 's-new' });
    expect(store().toasts.map((t) => `${t.title}: ${t.body}`)).toEqual(['Resume: DRAVO-7 · /linear:resume в kelm']);
    expect(store().modal).toBeNull();
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('while one resume runs, every button is disabled and a second press starts nothing', async () => {
    const resumed = deferred<string>();
    backend().handle('handoff_resume', () => resumed.promise);
    await openPicker();
    await user.click(resumeButtons()[0] as HTMLElement);
    expect(rows().map((row) => row[2])).toEqual(['поднимаю…', 'Resume']);
    expect(resumeButtons().map((button) => (button as HTMLButtonElement).disabled)).toEqual([true, true]);
    await user.click(resumeButtons()[1] as HTMLElement);
    resumed.resolve('s-new');
    await act(settle);
    expect(backend().callsOf('handoff_resume')).toHaveLength(1);
  });

  it.each([
    ['handoff_resume', 'session s-1 not found'],
    ['list_sessions', 'database is locked'],
  ])('a failed %s shows its text and enables the buttons again', async (cmd, text) => {
    backend().fail(cmd, text);
    await openPicker();
    await user.click(resumeButtons()[1] as HTMLElement);
    await act(settle);
    expect(document.querySelector('.lm3-err')?.textContent).toBe(text);
    expect(resumeButtons().map((button) => (button as HTMLButtonElement).disabled)).toEqual([false, false]);
    expect(store().modal).toEqual({ kind: 'handoff' });
    expect(store().view).toEqual({ kind: 'home' });
  });

  it('a resume that ends after the picker was closed leaves the modal open since then', async () => {
    const resumed = deferred<string>();
    backend().handle('handoff_resume', () => resumed.promise);
    await openPicker();
    await user.click(resumeButtons()[0] as HTMLElement);
    await user.click(screen.getByRole('button', { name: 'Закрыть' }));
    expect(store().modal).toBeNull();
    act(() => store().setModal({ kind: 'settings' }));
    resumed.resolve('s-new');
    await act(settle);
    expect(store().modal).toEqual({ kind: 'settings' });
    expect(store().view).toEqual({ kind: 'session', id: 's-new' });
    expect(store().toasts.map((t) => t.title)).toEqual(['Resume']);
  });

  it('"Закрыть" and the backdrop close without a call', async () => {
    await openPicker();
    const dialog = screen.getByRole('dialog', { name: 'Открытые handoff' });
    expect(dialog.className).toBe('modal wide');
    await user.click(dialog);
    expect(store().modal).toEqual({ kind: 'handoff' });
    await user.click(document.querySelector('.overlay') as Element);
    expect(store().modal).toBeNull();
    expect(backend().calls.filter((call) => call.cmd.startsWith('handoff_')).map((call) => call.cmd)).toEqual(['handoff_list']);
    cleanup();
    await openPicker();
    await user.click(within(document.querySelector('.lm-foot') as HTMLElement).getByRole('button', { name: 'Закрыть' }));
    expect(store().modal).toBeNull();
  });
});
