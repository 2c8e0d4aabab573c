import { describe, expect, it } from 'vitest';

import type { HuntFinding, HuntReport } from '../method/reports';
import { fixesOutline } from './fixes-outline';

const finding = (fields: Partial<HuntFinding>): HuntFinding => ({
  key: 'F1',
  title: '',
  desc: '',
  repro: '',
  recommendation: '',
  severity: 'med',
  children: [],
  ...fields,
});

const report = (fields: Partial<HuntReport>): HuntReport => ({
  target: '',
  rootCause: '',
  summary: '',
  findings: [],
  ...fields,
});

describe('fixesOutline', () => {
  it.each([
    {
      name: 'root cause and one high finding with a fix',
      report: report({
        target: 'утечка памяти',
        rootCause: 'кэш не чистится',
        findings: [finding({ severity: 'high', title: 'Leak', recommendation: 'Close it' })],
      }),
      target: 'не то',
      lines: [
        'Спланируй фиксы по находкам hunt (цель охоты: утечка памяти).',
        'Root cause: кэш не чистится',
        'Находки (issue на каждую значимую):',
        '- [high] Leak — фикс: Close it',
      ],
    },
    {
      name: 'the dialog target stands in for a missing report target; no root cause line',
      report: report({ findings: [finding({ key: 'F7', desc: 'падает на старте' })] }),
      target: 'вход ломается',
      lines: [
        'Спланируй фиксы по находкам hunt (цель охоты: вход ломается).',
        'Находки (issue на каждую значимую):',
        '- [med] F7',
        '  суть: падает на старте',
      ],
    },
    {
      name: 'no target at all, no findings',
      report: report({}),
      target: '',
      lines: ['Спланируй фиксы по находкам hunt (цель охоты: —).', 'Находки (issue на каждую значимую):'],
    },
    {
      name: 'children depth-first, two spaces per level, desc two more',
      report: report({
        findings: [
          finding({
            title: 'A',
            children: [
              finding({
                title: 'A1',
                desc: 'd1',
                recommendation: 'r1',
                children: [finding({ title: 'A1a', severity: 'low', desc: 'd2' })],
              }),
            ],
          }),
          finding({ key: 'F2', title: 'B' }),
        ],
      }),
      target: 't',
      lines: [
        'Спланируй фиксы по находкам hunt (цель охоты: t).',
        'Находки (issue на каждую значимую):',
        '- [med] A',
        '  - [med] A1 — фикс: r1',
        '    суть: d1',
        '    - [low] A1a',
        '      суть: d2',
        '- [med] B',
      ],
    },
  ])('$name', ({ report, target, lines }) => {
    const outline = fixesOutline(report, target);
    expect(outline.split('\n')).toEqual(lines);
    expect(outline.endsWith('\n')).toBe(false);
  });
});
