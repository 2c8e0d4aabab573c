import { cleanup, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it } from 'vitest';

import { DiffView } from './diff-view';

afterEach(cleanup);

// Three lines deleted, one added in their place, between two kept lines.
const OLD = 'keep\none x\ntwo\nthree\nend';
const NEW = 'keep\none y\nend';

/** Each line of a column as [classes, gutter, text, marked words]. */
function linesOf(column: Element) {
  return [...column.children].map((line) =>
    line.classList.contains('hunk')
      ? ['hunk', line.textContent]
      : [
          line.className,
          line.querySelector('.gut')?.textContent,
          line.querySelector('.tx')?.textContent,
          [...line.querySelectorAll('.tx > span')].map((mark) => `${mark.className}:${mark.textContent}`),
        ],
  );
}

const counters = () => document.querySelector('.diff-counters')?.textContent;
const layoutButtons = () => [...document.querySelectorAll('.diff-head .seg button')].map((b) => [b.textContent, b.className]);

describe('DiffView', () => {
  it('shows the head and the unified layout first', () => {
    render(<DiffView oldText={OLD} newText={NEW} />);
    expect(document.querySelector('.diff-title')?.textContent).toBe('изменения');
    expect(counters()).toBe('+1/\u22123');
    expect(document.querySelector('.cnt-add')?.textContent).toBe('+1');
    expect(document.querySelector('.cnt-del')?.textContent).toBe('\u22123');
    expect(layoutButtons()).toEqual([
      ['Unified', 'on'],
      ['Split', ''],
    ]);
    const body = document.querySelector('.diff') as Element;
    expect(body.className).toBe('diff');
    expect(linesOf(body)).toEqual([
      ['hunk', '@@ -1,5 +1,3 @@'],
      ['ln', '1', 'keep', []],
      ['ln del', '\u2212', 'one x', ['w-del:x']],
      ['ln del', '\u2212', 'two', []],
      ['ln del', '\u2212', 'three', []],
      ['ln add', '+', 'one y', ['w-add:y']],
      ['ln', '5', 'end', []],
    ]);
  });

  it('switches to two independent columns and back', async () => {
    const user = userEvent.setup();
    render(<DiffView oldText={OLD} newText={NEW} />);
    await user.click(screen.getByRole('button', { name: 'Split' }));
    expect(layoutButtons()).toEqual([
      ['Unified', ''],
      ['Split', 'on'],
    ]);
    const body = document.querySelector('.diff') as Element;
    expect(body.className).toBe('diff diff-split');
    const [left, right] = [...body.children];
    expect(left?.className).toBe('side-l');
    expect(linesOf(left as Element)).toEqual([
      ['hunk', '@@ -1,5 +1,3 @@'],
      ['ln', '1', 'keep', []],
      ['ln del', '\u2212', 'one x', ['w-del:x']],
      ['ln del', '\u2212', 'two', []],
      ['ln del', '\u2212', 'three', []],
      ['ln', '5', 'end', []],
    ]);
    // Not padded: the left column is two lines longer; context shows the new number.
    expect(linesOf(right as Element)).toEqual([
      ['hunk', ' '],
      ['ln', '1', 'keep', []],
      ['ln add', '+', 'one y', ['w-add:y']],
      ['ln', '3', 'end', []],
    ]);

    await user.click(screen.getByRole('button', { name: 'Unified' }));
    expect(document.querySelector('.diff')?.className).toBe('diff');
  });

  it('shows +0 and −0 and an empty body for identical texts', () => {
    render(<DiffView oldText={'same\ntext'} newText={'same\ntext'} />);
    expect(counters()).toBe('+0/\u22120');
    expect(document.querySelector('.diff')?.children).toHaveLength(0);
  });

  it('follows new texts in the layout chosen', async () => {
    const user = userEvent.setup();
    const { rerender } = render(<DiffView oldText="a" newText="b" />);
    await user.click(screen.getByRole('button', { name: 'Split' }));
    rerender(<DiffView oldText="a" newText={'a\nb'} />);
    expect(counters()).toBe('+1/\u22120');
    expect(document.querySelector('.diff')?.className).toBe('diff diff-split');
  });
});
