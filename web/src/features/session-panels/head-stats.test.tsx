import { cleanup, render } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';

import type { SessionStats } from '../feed/session-stats';
import { HeadStats } from './head-stats';

afterEach(cleanup);

const NB = '\u00a0';

function shown() {
  const chip = document.querySelector('.model-chip');
  const meter = document.querySelector('.ctx-meter');
  return {
    chip: chip === null ? null : [chip.textContent, chip.getAttribute('title')],
    meter:
      meter === null
        ? null
        : {
            className: meter.className,
            text: [meter.querySelector('.ctx-num')?.textContent, meter.querySelector('.ctx-cap')?.textContent, meter.querySelector('.ctx-pct')?.textContent],
            bar: (meter.querySelector('.ctx-bar > i') as HTMLElement | null)?.style.width,
            tooltip: meter.getAttribute('title'),
          },
  };
}

describe('HeadStats', () => {
  it.each<[string, SessionStats, ReturnType<typeof shown>]>([
    [
      'a known model with little context',
      { model: 'claude-opus-4-5-20251101', contextTokens: 12_345, contextWindow: 1_000_000 },
      {
        chip: ['Opus 4.5', 'claude-opus-4-5-20251101'],
        meter: {
          className: 'ctx-meter',
          text: ['12.3k/1M', '1M', '1%'],
          bar: '1.2345%',
          tooltip: `Контекст: 12${NB}345 / 1${NB}000${NB}000 токенов (1%)`,
        },
      },
    ],
    [
      'a haiku window at 75 %: warm',
      { model: 'claude-haiku-4-5', contextTokens: 150_000, contextWindow: 200_000 },
      {
        chip: ['Haiku 4.5', 'claude-haiku-4-5'],
        meter: { className: 'ctx-meter warm', text: ['150k/200k', '200k', '75%'], bar: '75%', tooltip: `Контекст: 150${NB}000 / 200${NB}000 токенов (75%)` },
      },
    ],
    [
      'more than the window: 100 % and hot, with the real count in the tooltip',
      { model: 'claude-haiku-4-5', contextTokens: 250_000, contextWindow: 200_000 },
      {
        chip: ['Haiku 4.5', 'claude-haiku-4-5'],
        meter: { className: 'ctx-meter hot', text: ['250k/200k', '200k', '100%'], bar: '100%', tooltip: `Контекст: 250${NB}000 / 200${NB}000 токенов (100%)` },
      },
    ],
    ['an unknown model without usage: its name, no meter', { model: 'gpt-x', contextWindow: 1_000_000 }, { chip: ['gpt-x', 'gpt-x'], meter: null }],
    [
      'usage without a model: the meter alone',
      { model: null, contextTokens: 905_000, contextWindow: 1_000_000 },
      { chip: null, meter: { className: 'ctx-meter hot', text: ['905k/1M', '1M', '91%'], bar: '90.5%', tooltip: `Контекст: 905${NB}000 / 1${NB}000${NB}000 токенов (91%)` } },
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
