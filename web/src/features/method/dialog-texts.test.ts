import { describe, expect, it } from 'vitest';

import { records } from '../../testing/stream-records';
import { initialDialogState, type DialogState } from './dialog-state';
import { lastAgentText } from './drafting-log';
import { footerNote } from './footer-note';
import type { Stage } from './method-stage';
import { parseMethodDraft, parseTriageQueue } from './reports';
import { ENDED_BEFORE_APPLY, ENDED_WITHOUT_DRAFT, ENDED_WITHOUT_REPORT, sessionEndText } from './session-end';

describe('the session-end texts', () => {
  it.each([
    ['completed', 'drafting', ENDED_WITHOUT_DRAFT],
    ['paused', 'drafting', ENDED_WITHOUT_DRAFT],
    ['completed', 'applying', ENDED_WITHOUT_REPORT],
    ['paused', 'applying', ENDED_WITHOUT_REPORT],
    ['completed', 'draft', ENDED_BEFORE_APPLY],
    ['paused', 'triage', ENDED_BEFORE_APPLY],
    ['completed', 'schedule', ENDED_BEFORE_APPLY],
    ['completed', 'hunt', null],
    ['completed', 'report', null],
    ['completed', 'setup', null],
    ['ready_for_input', 'draft', null],
    ['executing', 'drafting', null],
    ['waiting_approval', 'applying', null],
    [undefined, 'drafting', null],
  ] as [string | undefined, Stage, string | null][])('%s in %s', (word, stage, text) => {
    expect(sessionEndText(word, stage)).toBe(text);
  });
});

describe('the drafting log', () => {
  const assistant = (...content: unknown[]) => ({ kind: 'assistant', message: { content } });
  const text = (value: unknown) => ({ type: 'text', text: value });

  it.each([
    { name: 'no assistant message yet', feed: records({ kind: 'user' }), log: 'запускаю /linear:plan…' },
    {
      name: 'the latest message with a text, its blocks joined',
      feed: records(assistant(text('старый')), assistant(text('а'), { type: 'tool_use' }, text('б')), assistant(text('')), { kind: 'result' }),
      log: 'а\nб',
    },
    { name: 'content that is not a list', feed: records({ kind: 'assistant', message: { content: 'raw' } }), log: 'запускаю /linear:plan…' },
    { name: 'a text block whose text is no text', feed: records(assistant(text(5))), log: 'запускаю /linear:plan…' },
  ])('$name', ({ feed, log }) => {
    expect(lastAgentText(feed, 'plan')).toBe(log);
  });

  it('shows only the last 600 characters', () => {
    const long = `${'a'.repeat(400)}${'b'.repeat(600)}`;
    expect(lastAgentText(records(assistant(text(long))), 'plan')).toBe('b'.repeat(600));
  });
});

describe('the footer note', () => {
  const state = (stage: Stage, fields: Partial<DialogState>): DialogState => ({ ...initialDialogState('plan'), stage, ...fields });
  const draft = parseMethodDraft({
    initiative: { key: 'I', isNew: true },
    projects: [{ isNew: true, issues: [{}, { isNew: false }, {}] }, { issues: [{}] }],
  });

  it.each([
    { stage: 'draft', fields: { draft }, note: '5 объектов будет создано в Linear. Ничего не записано, пока не нажмёшь Apply.' },
    { stage: 'drafting', fields: {}, note: 'Ничего не записано, пока не нажмёшь Apply.' },
    { stage: 'draft', fields: { draft: parseMethodDraft({ projects: [{}] }) }, note: 'Ничего не записано, пока не нажмёшь Apply.' },
    {
      stage: 'report',
      fields: { report: { summary: '', ops: [{ status: 'created' }, { status: 'failed' }, { status: 'created' }, { status: 'skipped' }] } },
      note: '2 создано · 1 упало',
    },
    {
      stage: 'hunt',
      fields: { hunt: { target: '', rootCause: '', summary: '', findings: [{}, {}] } },
      note: '2 находок · «Спланировать фиксы» откроет Plan-модалку с предзаполнением',
    },
    { stage: 'triage', fields: { rows: [] }, note: '0 в очереди · 0 accept — применятся разом по Apply' },
    {
      stage: 'triage',
      fields: { rows: (parseTriageQueue({ rows: [{}, {}] }) ?? []).map((r, i) => (i === 0 ? { ...r, decision: 'decline' } : r)) },
      note: '2 в очереди · 1 accept — применятся разом по Apply',
    },
    {
      stage: 'schedule',
      fields: { schedule: { title: '', projects: [{}, {}, {}] } },
      note: '3 проектов · даты и рёбра запишутся в Linear по Apply',
    },
  ] as { stage: Stage; fields: Partial<DialogState>; note: string }[])('$stage: $note', ({ stage, fields, note }) => {
    expect(footerNote(state(stage, fields))).toBe(note);
  });
});
