// The intake of the method session's report events: each record of the feed
// is handled once, in seq order, and moves the dialog to the stage of what it
// carries. Pure; the dialog runs it on every change of the feed.

import { isRecord } from '../../lib/read-json';
import type { StreamEventRecord } from '../../types/records';
import { markCreated } from './created-marks';
import type { DialogState } from './dialog-state';
import {
  parseApplyReport,
  parseHuntReport,
  parseMethodDraft,
  parseScheduleDraft,
  parseTriageQueue,
  type ScheduleProject,
} from './reports';

export const REPORT_KINDS: ReadonlySet<string> = new Set([
  'linear-draft',
  'linear-apply-report',
  'linear-hunt-report',
  'linear-triage-queue',
  'linear-schedule',
]);

/** The blocker cascade the dialog applies to every schedule it receives. */
export type Cascade = (projects: ScheduleProject[]) => ScheduleProject[];

function kindOf(record: StreamEventRecord): string {
  const event: unknown = record.event;
  return isRecord(event) && typeof event.kind === 'string' ? event.kind : '';
}

function payloadOf(record: StreamEventRecord, field: string): unknown {
  const event: unknown = record.event;
  return isRecord(event) ? event[field] : undefined;
}

/**
 * The state after the feed's new report records. Whether a proposal is
 * dropped because an Apply is under way is decided by the stage as it was
 * when the walk began, for every record of the walk; such a proposal is
 * passed for good, since the mark moves past it.
 */
export function takeReports(state: DialogState, feed: readonly StreamEventRecord[], cascade: Cascade): DialogState {
  const applying = state.stage === 'applying';
  let next = state;
  for (const record of feed) {
    if (record.seq <= next.lastSeq) continue;
    const kind = kindOf(record);
    if (!REPORT_KINDS.has(kind)) continue;
    next = { ...next, lastSeq: record.seq };
    switch (kind) {
      case 'linear-draft': {
        const draft = parseMethodDraft(payloadOf(record, 'draft'));
        if (draft !== null && !applying) next = { ...next, draft, stage: 'draft' };
        break;
      }
      case 'linear-apply-report': {
        const report = parseApplyReport(payloadOf(record, 'report'));
        const created = [
          ...next.createdKeys,
          ...report.ops.filter((op) => op.status === 'created' && op.key !== '').map((op) => op.key),
        ];
        const draft = next.draft === null ? null : markCreated(next.draft, created);
        next = { ...next, report, createdKeys: created, draft, stage: 'report' };
        break;
      }
      case 'linear-hunt-report': {
        const hunt = parseHuntReport(payloadOf(record, 'report'));
        if (hunt !== null) next = { ...next, hunt, stage: 'hunt' };
        break;
      }
      case 'linear-triage-queue': {
        const rows = parseTriageQueue(payloadOf(record, 'queue'));
        if (rows !== null && !applying) next = { ...next, rows, stage: 'triage' };
        break;
      }
      case 'linear-schedule': {
        const schedule = parseScheduleDraft(payloadOf(record, 'schedule'));
        if (schedule !== null && !applying) {
          next = { ...next, schedule: { ...schedule, projects: cascade(schedule.projects) }, stage: 'schedule' };
        }
        break;
      }
    }
  }
  return next;
}
