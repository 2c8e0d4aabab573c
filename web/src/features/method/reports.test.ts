import { describe, expect, it } from 'vitest';

import {
  parseApplyReport,
  parseFinding,
  parseHuntReport,
  parseMethodDraft,
  parseScheduleDraft,
  parseTriageQueue,
  type HuntFinding,
} from './reports';

describe('parseMethodDraft', () => {
  it('fills keys by position, kinds and the isNew defaults, and leaves empty dates out', () => {
    const draft = parseMethodDraft({
      title: 'Вход',
      initiative: { key: 'INI', name: 'Auth' },
      projects: [
        { key: 'P1', name: 'Сервер', isNew: true, start: '2026-03-01', target: '' },
        {
          name: 'Клиент',
          isNew: 'yes',
          issues: [
            { key: 'A', title: 'one', isNew: false },
            { title: 'two', kind: 'bug', due: '2026-03-04' },
            { title: 3, ac: ['критерий', '', 7, 'второй'], blockedBy: ['A', null, ''] },
          ],
        },
      ],
    });
    expect(draft).toEqual({
      method: 'plan',
      title: 'Вход',
      initiative: { key: 'INI', name: 'Auth', isNew: false },
      projects: [
        { key: 'P1', name: 'Сервер', isNew: true, start: '2026-03-01', issues: [] },
        {
          key: 'P2',
          name: 'Клиент',
          isNew: false,
          issues: [
            { key: 'A', title: 'one', kind: 'feature', ac: [], blockedBy: [], isNew: false },
            { key: 'I2.2', title: 'two', kind: 'bug', ac: [], blockedBy: [], due: '2026-03-04', isNew: true },
            { key: 'I2.3', title: '', kind: 'feature', ac: ['критерий', 'второй'], blockedBy: ['A'], isNew: true },
          ],
        },
      ],
    });
    expect(Object.keys(draft?.projects[0] ?? {})).not.toContain('target');
  });

  it.each([
    { name: 'an object without projects', raw: {}, draft: { method: 'plan', title: '', initiative: null, projects: [] } },
    { name: 'an initiative that is not an object', raw: { method: 'triage', initiative: 'INI' }, draft: { method: 'triage', initiative: null } },
    { name: 'a projects member that is not a list', raw: { projects: { key: 'P1' } }, draft: { projects: [] } },
    { name: 'a list', raw: [], draft: null },
    { name: 'a text', raw: 'draft', draft: null },
    { name: 'nothing', raw: undefined, draft: null },
  ])('$name', ({ raw, draft }) => {
    const read = parseMethodDraft(raw);
    if (draft === null) expect(read).toBeNull();
    else expect(read).toMatchObject(draft);
  });
});

describe('parseScheduleDraft', () => {
  it('reads projects with their defaults; a name falls back to the sent key only', () => {
    expect(
      parseScheduleDraft({
        title: 'Q2',
        projects: [
          { key: 'A', start: '2026-03-01', target: '2026-03-10', blockedBy: ['B', 4], issues: [{ key: 'X', due: '' }] },
          { name: 'Без ключа', start: '' },
        ],
      }),
    ).toEqual({
      title: 'Q2',
      projects: [
        {
          key: 'A',
          name: 'A',
          start: '2026-03-01',
          target: '2026-03-10',
          blockedBy: ['B'],
          issues: [{ key: 'X', title: '' }],
        },
        { key: 'P2', name: 'Без ключа', blockedBy: [], issues: [] },
      ],
    });
    expect(parseScheduleDraft({ projects: [{}] })?.projects[0]).toEqual({ key: 'P1', name: '', blockedBy: [], issues: [] });
  });

  it('gives every project a key of its own and drops repeated blockers', () => {
    const read = parseScheduleDraft({
      projects: [
        { key: 'A', start: '2026-03-01' },
        { key: 'A', start: '2026-03-05', blockedBy: ['A', 'A'] },
        { key: 'A-2' },
        { blockedBy: ['A', 'A-2', 'A'] },
      ],
    });
    expect(read?.projects.map((p) => [p.key, p.blockedBy])).toEqual([
      ['A', []],
      ['A-3', ['A']],
      ['A-2', []],
      ['P4', ['A', 'A-2']],
    ]);
  });

  it.each([
    { name: 'no projects list', raw: { title: 'Q2' } },
    { name: 'an empty projects list', raw: { title: 'Q2', projects: [] } },
    { name: 'projects that are not a list', raw: { projects: 'A' } },
    { name: 'no payload', raw: null },
  ])('gives none for $name', ({ raw }) => {
    expect(parseScheduleDraft(raw)).toBeNull();
  });
});

describe('hunt findings', () => {
  const nested = (level: number, last: number): unknown[] =>
    level > last ? [] : [{ title: `L${level}`, children: nested(level + 1, last) }];

  it('numbers keys per list and defaults the severity', () => {
    const report = parseHuntReport({
      target: 'login',
      rootCause: 'race',
      findings: [{ title: 'a', children: [{ title: 'a1' }, { key: 'K', severity: 'high' }] }, { title: 'b', severity: 7 }],
    });
    const keys = (list: HuntFinding[]): unknown[] => list.map((f) => [f.key, f.severity, keys(f.children)]);
    expect(keys(report?.findings ?? [])).toEqual([
      ['F1', 'med', [['F1', 'med', []], ['K', 'high', []]]],
      ['F2', 'med', []],
    ]);
    expect(report).toMatchObject({ target: 'login', rootCause: 'race', summary: '' });
  });

  it('reads five levels and drops the children of the fifth', () => {
    let finding: HuntFinding | undefined = parseFinding(nested(1, 7)[0], 1);
    const titles: string[] = [];
    while (finding !== undefined) {
      titles.push(finding.title);
      finding = finding.children[0];
    }
    expect(titles).toEqual(['L1', 'L2', 'L3', 'L4', 'L5']);
  });

  it.each([
    { raw: {}, report: { target: '', rootCause: '', summary: '', findings: [] } },
    { raw: { findings: 'none' }, report: { findings: [] } },
    { raw: null, report: null },
    { raw: [{ title: 'x' }], report: null },
  ])('reads $raw as a report or none', ({ raw, report }) => {
    const read = parseHuntReport(raw);
    if (report === null) expect(read).toBeNull();
    else expect(read).toMatchObject(report);
  });
});

describe('parseTriageQueue', () => {
  it('reads rows, all accepted, with a number priority only', () => {
    expect(
      parseTriageQueue({
        rows: [
          { id: 'KEL-1', title: 'Краш', product: 'web', kind: 'bug', priority: 2, project: 'Вход', reason: 'r', severity: 'high' },
          { id: 'KEL-2', priority: '2', project: '' },
          { id: 'KEL-3', priority: Number.NaN, project: null },
        ],
      }),
    ).toEqual([
      { id: 'KEL-1', title: 'Краш', product: 'web', kind: 'bug', priority: 2, project: 'Вход', reason: 'r', severity: 'high', decision: 'accept' },
      { id: 'KEL-2', title: '', product: '', kind: '', priority: 0, project: null, reason: '', severity: 'med', decision: 'accept' },
      { id: 'KEL-3', title: '', product: '', kind: '', priority: 0, project: null, reason: '', severity: 'med', decision: 'accept' },
    ]);
  });

  it.each([
    { name: 'an empty rows list', raw: { rows: [] }, rows: [] },
    { name: 'rows that are not a list', raw: { rows: { id: 'KEL-1' } }, rows: null },
    { name: 'no rows member', raw: {}, rows: null },
    { name: 'no queue', raw: undefined, rows: null },
  ])('$name', ({ raw, rows }) => {
    expect(parseTriageQueue(raw)).toEqual(rows);
  });
});

describe('parseApplyReport', () => {
  it('reads ops with the created default and texts for everything else', () => {
    expect(
      parseApplyReport({
        summary: 'ok',
        ops: [{ key: 'P1', title: 'Сервер', id: 'KEL-9', status: 'failed', error: 'boom' }, { key: 'I1.1', error: null }],
      }),
    ).toEqual({
      summary: 'ok',
      ops: [
        { key: 'P1', title: 'Сервер', id: 'KEL-9', status: 'failed', error: 'boom' },
        { key: 'I1.1', title: '', id: '', status: 'created', error: '' },
      ],
    });
  });

  it.each([undefined, null, 'done', { ops: 'many' }])('reads %j as an empty report', (raw) => {
    expect(parseApplyReport(raw)).toEqual({ summary: '', ops: [] });
  });
});
