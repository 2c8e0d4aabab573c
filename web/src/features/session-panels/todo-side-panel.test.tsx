import { cleanup, render } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';

import { TodoSidePanel } from './todo-side-panel';

afterEach(cleanup);

const rows = () =>
  [...document.querySelectorAll('.ts-body .todo')].map((row) => [
    row.className,
    row.querySelector('.ck svg') !== null ? 'check' : row.querySelector('.ck .spin') !== null ? 'spinner' : 'empty',
    row.querySelector('.tx')?.textContent,
    row.querySelector('.repo-chip')?.textContent ?? null,
  ]);

describe('TodoSidePanel', () => {
  it('lists the todos in order with their state and counts the done ones', () => {
    render(
      <TodoSidePanel
        todos={[
          { t: 'Собрать сборку', status: 'done', repo: 'web-app' },
          { t: 'Прогнать тесты', status: 'run' },
          { t: 'Выложить', status: 'todo' },
          { t: 'Проверить вход', status: 'done' },
        ]}
      />,
    );
    const panel = document.querySelector('.todo-side');
    expect(panel?.getAttribute('title')).toBe('Список задач сессии');
    expect(document.querySelector('.ts-head')?.textContent).toBe('Задачи 2/4');
    expect(document.querySelector('.ts-head b')?.textContent).toBe('2/4');
    expect(rows()).toEqual([
      ['todo done', 'check', 'Собрать сборку', 'web-app'],
      ['todo run', 'spinner', 'Прогнать тесты', null],
      ['todo', 'empty', 'Выложить', null],
      ['todo done', 'check', 'Проверить вход', null],
    ]);
  });

  it('reads 0/0 for an empty list', () => {
    render(<TodoSidePanel todos={[]} />);
    expect(document.querySelector('.ts-head')?.textContent).toBe('Задачи 0/0');
    expect(rows()).toEqual([]);
  });
});
