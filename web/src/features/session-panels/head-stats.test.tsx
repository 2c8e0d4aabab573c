import { cleanup, render } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';

import type { SessionStats } from '../feed/session-stats';
import { HeadStats } from './head-stats';

afterEach(cleanup);

const NB = '\u00a0';

interface Meter {
  className: string;
  text: (string | undefined)[];
  bar: string | undefined;
  tooltip: string | null;
}

function shown() {
  const chip = document.querySelector('.model-chip');
  const meter = document.querySelector('.ctx-meter');
  const textOf = (selector: string) => meter?.querySelector(selector)?.textContent;
  return {
    chip: chip === null ? null : [chip.textContent, chip.getAttribute('title')],
    meter:
      meter === null
        ? null
        : {
            className: meter.className,
            text: [textOf('.ctx-num'), textOf('.ctx-cap'), textOf('.ctx-pct')],
            bar: meter.querySelector<HTMLElement>('.ctx-bar > i')?.style.width,
            tooltip: meter.getAttribute('title'),
          },
  };
}

const meter = (className: string, num: string, cap: string, pct: string, bar: string, tokens: string): Meter => ({
  className,
  text: [num, cap, pct],
  bar,
  tooltip: `Контекст: ${tokens} токенов (${pct})`,
});

describe('HeadStats', () => {
  it.each<[string, SessionStats, ReturnType<typeof shown>]>([
    [
      'a known model with little context',
      { model: 'claude-opus-4-5-20251101', contextTokens: 12_345, contextWindow: 1_000_000 },
      {
        chip: ['Opus 4.5', 'claude-opus-4-5-20251101'],
        meter: meter('ctx-meter', '12.3k/1M', '1M', '1%', '1.2345%', `12${NB}345 / 1${NB}000${NB}000`),
      },
    ],
    [
      'a haiku window at 75 %: warm',
      { model: 'claude-haiku-4-5', contextTokens: 150_000, contextWindow: 200_000 },
      {
        chip: ['Haiku 4.5', 'claude-haiku-4-5'],
        meter: meter('ctx-meter warm', '150k/200k', '200k', '75%', '75%', `150${NB}000 / 200${NB}000`),
      },
    ],
    [
      'more than the window: 100 % and hot, with the real count in the tooltip',
      { model: 'claude-haiku-4-5', contextTokens: 250_000, contextWindow: 200_000 },
      {
        chip: ['Haiku 4.5', 'claude-haiku-4-5'],
        meter: meter('ctx-meter hot', '250k/200k', '200k', '100%', '100%', `250${NB}000 / 200${NB}000`),
      },
    ],
    [
      'an unknown model without usage: its name, no meter',
      { model: 'gpt-x', contextWindow: 1_000_000 },
      { chip: ['gpt-x', 'gpt-x'], meter: null },
    ],
    [
      'usage without a model: the meter alone',
      { model: null, contextTokens: 905_000, contextWindow: 1_000_000 },
      { chip: null, meter: meter('ctx-meter hot', '905k/1M', '1M', '91%', '90.5%', `905${NB}000 / 1${NB}000${NB}000`) },
    ],
  ])('%s', (_name, stats, expected) => {
    render(<HeadStats stats={stats} />);
    expect(shown()).toEqual(expected);
  });

  it('shows nothing without a model and without usage', () => {
    const { container } = render(<HeadStats stats={{ model: null, contextWindow: 1_000_000 }} />);
    expect(container.innerHTML).toBe('');
  });
});
