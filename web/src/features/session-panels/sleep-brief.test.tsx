import { cleanup, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it, vi } from 'vitest';

import type { PlanTodo } from '../feed/feed-item';
import { SleepBrief } from './sleep-brief';
import type { SleepBriefData } from './sleep-brief-model';

afterEach(cleanup);

const TODOS: PlanTodo[] = [
  { t: 'Собрать', status: 'done' },
  { t: 'Проверить', status: 'run' },
  { t: 'Выложить', status: 'todo' },
];

const brief = (fields: Partial<SleepBriefData> = {}): SleepBriefData => ({
  todos: TODOS,
  done: 1,
  current: 'Проверить',
  lastText: null,
  canContinue: true,
  ...fields,
});

const firstRow = () => document.querySelector('.b-row')?.textContent;
const bar = () => (document.querySelector('.b-bar > i') as HTMLElement | null)?.style.width ?? null;

describe('SleepBrief', () => {
  it.each<[string, Partial<SleepBriefData>, string, string | null]>([
    ['progress and the todo in work', {}, 'спит1/3 задач готовов работе: Проверить', '33%'],
    ['no todo list: only the chip', { todos: null, done: 0, current: null }, 'спит', null],
    ['an empty list: 0/0 and an empty bar', { todos: [], done: 0, current: null }, 'спит0/0 задач готово', '0%'],
    ['all done, nothing in work', { done: 3, current: null }, 'спит3/3 задач готово', '100%'],
  ])('first row: %s', (_name, fields, text, width) => {
    render(<SleepBrief brief={brief(fields)} onResume={() => {}} />);
    expect(document.querySelector('.brief')?.className).toBe('brief v2');
    expect(firstRow()).toBe(text);
    expect(bar()).toBe(width);
  });

  it('writes done and count in bold', () => {
    render(<SleepBrief brief={brief()} onResume={() => {}} />);
    expect([...document.querySelectorAll('.b-count b')].map((b) => b.textContent)).toEqual(['1', '3']);
  });

  it('renders the last text as Markdown with the GitHub extensions', () => {
    const lastText = 'Готово: **сборка** и ~~старый~~ тест';
    render(<SleepBrief brief={brief({ lastText })} onResume={() => {}} />);
    const text = document.querySelector('.b-text');
    expect(text?.className).toBe('b-text prose md');
    expect(text?.querySelector('strong')?.textContent).toBe('сборка');
    expect(text?.querySelector('del')?.textContent).toBe('старый');
  });

  it('leaves out an empty last text', () => {
    render(<SleepBrief brief={brief({ lastText: '' })} onResume={() => {}} />);
    expect(document.querySelector('.b-text')).toBeNull();
  });

  it('continues by its button, handed to btnRef, and shows a failed resume', async () => {
    const user = userEvent.setup();
    const onResume = vi.fn();
    const btnRef = vi.fn();
    render(<SleepBrief brief={brief()} resumeErr="сессия не найдена" onResume={onResume} btnRef={btnRef} />);
    const button = screen.getByRole('button');
    expect(button.textContent).toBe(' Продолжить A');
    expect(button.querySelector('kbd')?.textContent).toBe('A');
    expect(btnRef).toHaveBeenCalledWith(button);
    expect(screen.getByText('резюм не удался: сессия не найдена')).toBeTruthy();
    await user.click(button);
    expect(onResume).toHaveBeenCalledTimes(1);
  });

  it('shows " план выполнен" instead of the button when it cannot continue', () => {
    const btnRef = vi.fn();
    const finished = brief({ todos: [], done: 0, current: null, canContinue: false });
    render(<SleepBrief brief={finished} onResume={() => {}} btnRef={btnRef} />);
    expect(screen.queryByRole('button')).toBeNull();
    expect(btnRef).not.toHaveBeenCalled();
    expect(document.querySelector('.avail.free')?.textContent).toBe(' план выполнен');
    expect(document.querySelector('.avail.free .pip')).not.toBeNull();
    expect(screen.queryByText(/резюм не удался/)).toBeNull();
  });
});
