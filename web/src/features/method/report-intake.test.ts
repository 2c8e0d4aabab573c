import { describe, expect, it } from 'vitest';

import type { StreamEventRecord } from '../../types/records';
import { cascadeStarts } from '../schedule/cascade-starts';
import { initialDialogState, type DialogState } from './dialog-state';
import type { Stage } from './method-stage';
import { takeReports } from './report-intake';

const KEY = 'lm-plan-1';
let seq = 0;
const at = (event: object, at?: number): StreamEventRecord =>
  ({ seq: at ?? (seq += 1), session_key: KEY, event }) as StreamEventRecord;

const draftEvent = (title: string) => ({ kind: 'linear-draft', draft: { title, projects: [{ key: 'P1', isNew: true }] } });
const reportEvent = (ops: object[]) => ({ kind: 'linear-apply-report', report: { summary: 's', ops } });
const assistantEvent = { kind: 'assistant', message: { content: [{ type: 'text', text: 'думаю' }] } };

function dialog(method: string, stage: Stage, fields: Partial<DialogState> = {}): DialogState {
  return { ...initialDialogState(method), key: KEY, stage, ...fields };
}

const take = (state: DialogState, ...feed: StreamEventRecord[]) => takeReports(state, feed, cascadeStarts);

describe('the intake of report events', () => {
  it.each([
    { name: 'a draft', method: 'plan', event: draftEvent('A'), stage: 'draft', held: 'draft' },
    { name: 'a draft without projects', method: 'plan', event: { kind: 'linear-draft', draft: {} }, stage: 'draft', held: 'draft' },
    { name: 'a hunt report', method: 'hunt', event: { kind: 'linear-hunt-report', report: {} }, stage: 'hunt', held: 'hunt' },
    { name: 'an empty triage queue', method: 'triage', event: { kind: 'linear-triage-queue', queue: { rows: [] } }, stage: 'triage', held: 'rows' },
    { name: 'a schedule', method: 'schedule', event: { kind: 'linear-schedule', schedule: { projects: [{ key: 'A' }] } }, stage: 'schedule', held: 'schedule' },
    { name: 'an apply report printed unasked', method: 'plan', event: reportEvent([]), stage: 'report', held: 'report' },
    { name: 'a schedule without projects', method: 'schedule', event: { kind: 'linear-schedule', schedule: { projects: [] } }, stage: 'drafting', held: null },
    { name: 'a queue without rows', method: 'triage', event: { kind: 'linear-triage-queue', queue: {} }, stage: 'drafting', held: null },
    { name: 'a draft that is not an object', method: 'plan', event: { kind: 'linear-draft', draft: 'x' }, stage: 'drafting', held: null },
  ] as const)('$name during drafting', ({ method, event, stage, held }) => {
    const record = at(event);
    const next = take(dialog(method, 'drafting'), record);
    expect(next.stage).toBe(stage);
    if (held !== null) expect(next[held]).not.toBeNull();
    // Handled, usable or not: the mark moves past it.
    expect(next.lastSeq).toBe(record.seq);
  });

  it('handles each record once, passes other kinds over and lets the last record of a walk win', () => {
    const start = dialog('plan', 'drafting');
    const first = at(draftEvent('первый'));
    const other = at(assistantEvent);
    const next = take(start, first, other, at(draftEvent('второй')));
    expect(next.draft?.title).toBe('второй');
    expect(next.lastSeq).toBe(other.seq + 1);
    // The same feed again changes nothing: the state is kept as it is.
    expect(take(next, first, other)).toBe(next);
    const hunt = take(dialog('hunt', 'drafting'), at({ kind: 'linear-hunt-report', report: {} }), at(reportEvent([])));
    expect(hunt.stage).toBe('report');
  });

  it('replaces an edited draft with a later one', () => {
    const held = take(dialog('plan', 'drafting'), at(draftEvent('A')));
    const edited = { ...held, draft: held.draft && { ...held.draft, title: 'правка' } };
    expect(take(edited, at(draftEvent('B'))).draft?.title).toBe('B');
  });

  it('drops proposals that arrive while applying, for good, and takes the report of the same walk', () => {
    const applying = take(dialog('plan', 'drafting'), at(draftEvent('A')));
    const sent = { ...applying, stage: 'applying' as const };
    const late = at(draftEvent('поздний'));
    const afterReport = take(sent, late, at(reportEvent([{ key: 'P1', status: 'created' }])));
    expect(afterReport.stage).toBe('report');
    expect(afterReport.draft?.title).toBe('A');
    // The dropped draft is not looked at again once the stage has left "applying".
    expect(take(afterReport, late).draft?.title).toBe('A');
    for (const event of [
      { kind: 'linear-triage-queue', queue: { rows: [{ id: 'X' }] } },
      { kind: 'linear-schedule', schedule: { projects: [{ key: 'A' }] } },
    ]) {
      expect(take(sent, at(event))).toMatchObject({ stage: 'applying', rows: null, schedule: null });
    }
    // A hunt report moves from any stage.
    expect(take(sent, at({ kind: 'linear-hunt-report', report: {} })).stage).toBe('hunt');
  });

  it('runs the blocker cascade over a schedule as it arrives', () => {
    const next = take(
      dialog('schedule', 'drafting'),
      at({
        kind: 'linear-schedule',
        schedule: {
          projects: [
            { key: 'B', start: '2026-03-05', target: '2026-03-08', blockedBy: ['A'], issues: [{ key: 'X', due: '2026-03-06' }] },
            { key: 'A', start: '2026-03-01', target: '2026-03-10' },
          ],
        },
      }),
    );
    expect(next.schedule?.projects[0]).toMatchObject({ key: 'B', start: '2026-03-10', target: '2026-03-13', issues: [{ due: '2026-03-11' }] });
  });

  it('marks what an apply report created as existing in the held draft', () => {
    const held = take(
      dialog('plan', 'drafting'),
      at({ kind: 'linear-draft', draft: { projects: [{ key: 'P1', isNew: true, issues: [{}, {}] }] } }),
    );
    const reported = take(
      { ...held, stage: 'applying' },
      at(reportEvent([{ key: 'P1' }, { key: 'I1.1', status: 'created' }, { key: 'I1.2', status: 'failed', error: 'x' }])),
    );
    expect(reported.createdKeys).toEqual(['P1', 'I1.1']);
    expect(reported.draft?.projects[0]?.isNew).toBe(false);
    expect(reported.draft?.projects[0]?.issues.map((i) => i.isNew)).toEqual([false, true]);
  });
});
