import { act, screen } from '@testing-library/react';
import { describe, expect, it } from 'vitest';

import { useAppStore } from '../../store/app-store';
import { useStoreHarness } from '../../testing/store-harness';
import { gate, renderStream, useStreamPage } from '../../testing/stream-harness';
import type { GateItem } from '../feed/feed-item';

useStoreHarness();
useStreamPage();

const askInput = {
  questions: [
    {
      question: 'Какой порт?',
      header: 'Порт',
      options: [{ label: '8080', description: 'обычный' }, { label: '9090' }],
    },
    { question: 'Какие тесты?', multiSelect: true, options: [{ label: 'unit' }, { label: 'e2e' }, { label: 'bench' }] },
  ],
  extra: 'kept',
};
const ask = (extra: Partial<GateItem> = {}) => gate(1, { tool: 'AskUserQuestion', cmd: '', input: askInput, ...extra });
const key = (init: KeyboardEventInit, target: EventTarget = document.body) =>
  act(() => {
    target.dispatchEvent(new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init }));
  });
const buttonText = (button: Element) => button.textContent;

describe('ApprovalGate', () => {
  it('a permission card names the tool and its command; its buttons approve without a mode and deny', async () => {
    const item = gate(1, { repo: 'selvo', tool: 'Bash', cmd: 'rm -rf build' });
    const { user, calls } = renderStream({ events: [item], instantUpTo: 1 });
    expect(document.querySelector('.gate-title')?.textContent).toBe('Запрос разрешения selvo · Bash');
    expect(document.querySelector('.gate-cmd')?.textContent).toBe('rm -rf build');
    expect([...document.querySelectorAll('.gate-actions button')].map(buttonText)).toEqual([' Approve A', ' Deny D']);
    expect(document.querySelector('.gate-actions .gate-sub')?.textContent).toBe('выполнение физически остановлено');
    await user.click(screen.getByRole('button', { name: /Approve/ }));
    await user.click(screen.getByRole('button', { name: /Deny/ }));
    expect(calls.onApprove.mock.calls).toEqual([[item, undefined]]);
    expect(calls.onDeny.mock.calls).toEqual([[item]]);
  });

  it('a plan exit card offers both modes and more planning', async () => {
    const item = gate(1, { tool: 'ExitPlanMode', input: { plan: '# план' } });
    const { user, calls } = renderStream({ events: [item], instantUpTo: 1 });
    expect(document.querySelector('.gate-title')?.textContent).toBe('Агент готов к исполнению ');
    const labels = [...document.querySelectorAll('.gate-actions button')].map(buttonText);
    expect(labels).toEqual([' Исполнять (авто, без гейтов) A', 'Исполнять (гейт на правки) S', 'Продолжить планировать D']);
    for (const name of [/авто/, /гейт на правки/, /Продолжить/]) await user.click(screen.getByRole('button', { name }));
    expect(calls.onApprove.mock.calls).toEqual([[item, 'all'], [item, 'safe']]);
    expect(calls.onDeny.mock.calls).toEqual([[item]]);
  });

  it.each([
    ['approve', 'gate resolved-approve', 'Approved'],
    ['deny', 'gate resolved-deny', 'Denied'],
  ] as const)('decided %s: one row with the tool name, no note and no buttons', (resolved, className, word) => {
    renderStream({ events: [gate(1, { resolved, note: 'причина', tool: 'Write', repo: 'orrin' })], instantUpTo: 1 });
    const card = document.querySelector('.gate') as HTMLElement;
    expect(card.className).toBe(className);
    expect(card.textContent).toBe(`${word}orrinWrite`);
    expect(card.querySelector('button')).toBeNull();
  });

  it('a question gate without a readable question shows the permission card', () => {
    renderStream({ events: [gate(1, { tool: 'AskUserQuestion', input: { questions: [{ question: 'x', options: [] }] } })], instantUpTo: 1 });
    expect(document.querySelector('.gate-title')?.textContent).toContain('Запрос разрешения');
    expect(document.querySelector('.qc-q')).toBeNull();
  });
});

describe('QuestionGate', () => {
  const answerButton = () => screen.getByRole('button', { name: /Ответить/ });
  const current = () => [...document.querySelectorAll('.qc-q')].map((block) => block.classList.contains('cur'));

  it('shows each question with its header, options, digits and own field', () => {
    renderStream({ events: [ask({ repo: 'pellion' })], instantUpTo: 1 });
    expect(document.querySelector('.gate-title')?.textContent).toBe('Агент спрашивает pellion');
    const first = document.querySelector('.qc-q') as HTMLElement;
    expect(first.querySelector('.qc-question')?.textContent).toBe('ПортКакой порт?');
    expect([...first.querySelectorAll('.qc-opt-label')].map((label) => label.textContent)).toEqual(['80801', '90902']);
    expect(first.querySelector('.qc-opt-desc')?.textContent).toBe('обычный');
    expect(first.querySelector('input')?.getAttribute('name')).toBe('qc-gate-1-0');
    expect(first.querySelector('input')?.type).toBe('radio');
    expect(document.querySelectorAll('.qc-q')[1]?.querySelector('input')?.type).toBe('checkbox');
    expect(first.querySelector<HTMLInputElement>('.qc-other')?.placeholder).toBe('Другое — свой ответ…');
    expect((answerButton() as HTMLButtonElement).disabled).toBe(true);
    expect(current()).toEqual([true, false]);
  });

  it('digits choose in the current question, Tab goes to its own field, A sends the answers', async () => {
    const { user, calls } = renderStream({ events: [ask()], instantUpTo: 1 });
    await user.keyboard('2');
    expect(current()).toEqual([false, true]);
    await user.keyboard('3');
    await user.keyboard('1');
    expect(current()).toEqual([false, false]);
    // Every question answered: digits act on the last one; 0 and 4 do nothing.
    await user.keyboard('1');
    await user.keyboard('1');
    await user.keyboard('04');
    key({ key: 'Tab' });
    const own = document.querySelectorAll<HTMLInputElement>('.qc-other')[1] as HTMLInputElement;
    expect(document.activeElement).toBe(own);
    await user.type(own, 'lint');
    own.blur();
    await user.keyboard('a');
    expect(calls.onAnswer.mock.calls).toEqual([
      [ask(), { ...askInput, answers: { 'Какой порт?': '9090', 'Какие тесты?': 'bench, unit, lint' } }],
    ]);
  });

  it('own text: Enter in a field sends once all are answered; Tab moves to the next field and out', async () => {
    const { user, calls } = renderStream({ events: [ask()], instantUpTo: 1 });
    const [first, second] = [...document.querySelectorAll<HTMLInputElement>('.qc-other')] as HTMLInputElement[];
    await user.click(first as HTMLInputElement);
    await user.keyboard('7070{Enter}');
    expect(calls.onAnswer).not.toHaveBeenCalled();
    await user.keyboard('{Tab}');
    expect(document.activeElement).toBe(second);
    await user.keyboard('e2e{Tab}');
    expect(document.activeElement).toBe(document.body);
    await user.click(second as HTMLInputElement);
    await user.keyboard('{Enter}');
    expect(calls.onAnswer.mock.calls[0]?.[1]).toEqual({ ...askInput, answers: { 'Какой порт?': '7070', 'Какие тесты?': 'e2e' } });
    expect((answerButton() as HTMLButtonElement).disabled).toBe(false);
  });

  it('letters typed into a field or behind a modal choose nothing, and the Deny button denies', async () => {
    const { user, calls } = renderStream({ events: [ask()], instantUpTo: 1 });
    act(() => useAppStore.setState({ modal: { kind: 'create' } }));
    await user.keyboard('1');
    act(() => useAppStore.setState({ modal: null }));
    key({ key: '1', ctrlKey: true });
    expect(document.querySelectorAll('.qc-opt.on')).toHaveLength(0);
    await user.click(screen.getByRole('button', { name: /Deny/ }));
    expect(calls.onDeny.mock.calls).toEqual([[ask()]]);
  });

  it.each([
    ['approve', 'gate resolved-approve', 'Отвечено'],
    ['deny', 'gate resolved-deny', 'Отклонено'],
  ] as const)('decided %s: the word, the repository and the note; keys do nothing', async (resolved, className, word) => {
    const item = ask({ resolved, note: 'Какой порт?: 8080', repo: 'mirrel' });
    const { user, calls } = renderStream({ events: [item], instantUpTo: 1 });
    const card = document.querySelector('.gate') as HTMLElement;
    expect(card.className).toBe(className);
    expect(card.textContent).toBe(`${word}mirrelКакой порт?: 8080`);
    expect(card.querySelector('.qc-note')?.textContent).toBe('Какой порт?: 8080');
    await user.keyboard('1a');
    expect(calls.onAnswer).not.toHaveBeenCalled();
  });
});
