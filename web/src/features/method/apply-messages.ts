// The operator's Apply messages: a fixed sentence and the final proposal as a
// fenced JSON block, which the agent applies as it stands. The records are
// rebuilt here with their keys in a fixed order, dates left out when empty,
// so the agent always reads the same shape, edited or not.

import type { DraftIssue, DraftProject, MethodDraft, ScheduleDraft, TriageRow } from './reports';

export const APPLY_DRAFT_SENTENCE =
  'Apply — оператор подтвердил черновик (мог отредактировать). Применяй РОВНО этот финальный draft через Linear MCP, ничего сверх, затем выведи kelm-apply-report:';
export const APPLY_SCHEDULE_SENTENCE =
  'Apply — оператор подтвердил расписание (мог двигать бары и менять рёбра). Применяй РОВНО присланное через Linear MCP (project start/target, issue dueDate, новые blocked-by рёбра), затем выведи kelm-apply-report:';
export const APPLY_TRIAGE_SENTENCE =
  'Apply — оператор разобрал очередь. Применяй РОВНО принятые строки через Linear MCP (labels/priority/project + перевод из Triage по канону), отклонённые НЕ трогай, затем выведи kelm-apply-report:';

const FENCE = '```';

/** The sentence, then the value as two-space JSON in a block opened by the tag. */
export function fencedMessage(sentence: string, tag: string, value: unknown): string {
  return `${sentence}\n${FENCE}${tag}\n${JSON.stringify(value, null, 2)}\n${FENCE}`;
}

function date<K extends string>(name: K, value: string | undefined): Partial<Record<K, string>> {
  return value === undefined || value === '' ? {} : ({ [name]: value } as Record<K, string>);
}

function issueJson(issue: DraftIssue) {
  return {
    key: issue.key,
    title: issue.title,
    kind: issue.kind,
    ac: issue.ac,
    blockedBy: issue.blockedBy,
    ...date('due', issue.due),
    isNew: issue.isNew,
  };
}

function projectJson(project: DraftProject) {
  return {
    key: project.key,
    name: project.name,
    isNew: project.isNew,
    ...date('start', project.start),
    ...date('target', project.target),
    issues: project.issues.map(issueJson),
  };
}

export function draftJson(draft: MethodDraft) {
  const { initiative } = draft;
  return {
    method: draft.method,
    title: draft.title,
    initiative: initiative === null ? null : { key: initiative.key, name: initiative.name, isNew: initiative.isNew },
    projects: draft.projects.map(projectJson),
  };
}

export function scheduleJson(schedule: ScheduleDraft) {
  return {
    title: schedule.title,
    projects: schedule.projects.map((project) => ({
      key: project.key,
      name: project.name,
      ...date('start', project.start),
      ...date('target', project.target),
      blockedBy: project.blockedBy,
      issues: project.issues.map((issue) => ({ key: issue.key, title: issue.title, ...date('due', issue.due) })),
    })),
  };
}

export function triageJson(rows: readonly TriageRow[]) {
  return {
    accepted: rows
      .filter((row) => row.decision === 'accept')
      .map((row) => ({
        id: row.id,
        title: row.title,
        product: row.product,
        kind: row.kind,
        priority: row.priority,
        project: row.project === '' ? null : row.project,
        reason: row.reason,
        severity: row.severity,
      })),
    declined: rows.filter((row) => row.decision === 'decline').map((row) => row.id),
  };
}

export function applyDraftMessage(draft: MethodDraft): string {
  return fencedMessage(APPLY_DRAFT_SENTENCE, 'kelm-draft', draftJson(draft));
}

export function applyScheduleMessage(schedule: ScheduleDraft): string {
  return fencedMessage(APPLY_SCHEDULE_SENTENCE, 'kelm-schedule', scheduleJson(schedule));
}

export function applyTriageMessage(rows: readonly TriageRow[]): string {
  return fencedMessage(APPLY_TRIAGE_SENTENCE, 'json', triageJson(rows));
}
