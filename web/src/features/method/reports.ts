// Records of the Linear method reports and their readers. The agent writes the
// payloads, so every reader takes whatever shape arrives and fills defaults: a
// member that is not a text reads as the empty text, a missing list as empty.
// Optional dates are left out of a record when empty, and every record is built
// with its keys in a fixed order, because Apply sends them back as JSON.

import { isRecord, listOf, textOf, type JsonRecord } from '../../lib/read-json';
import { uniqueSchedule } from '../schedule/unique-schedule';

export interface DraftInitiative {
  key: string;
  name: string;
  isNew: boolean;
}

export interface DraftIssue {
  key: string;
  title: string;
  kind: string;
  ac: string[];
  blockedBy: string[];
  due?: string;
  isNew: boolean;
}

export interface DraftProject {
  key: string;
  name: string;
  isNew: boolean;
  start?: string;
  target?: string;
  issues: DraftIssue[];
}

export interface MethodDraft {
  method: string;
  title: string;
  initiative: DraftInitiative | null;
  projects: DraftProject[];
}

export interface ScheduleIssue {
  key: string;
  title: string;
  due?: string;
}

export interface ScheduleProject {
  key: string;
  name: string;
  start?: string;
  target?: string;
  blockedBy: string[];
  issues: ScheduleIssue[];
}

export interface ScheduleDraft {
  title: string;
  projects: ScheduleProject[];
}

export interface HuntFinding {
  key: string;
  title: string;
  desc: string;
  repro: string;
  recommendation: string;
  severity: string;
  children: HuntFinding[];
}

export interface HuntReport {
  target: string;
  rootCause: string;
  summary: string;
  findings: HuntFinding[];
}

export type TriageDecision = 'accept' | 'decline';

export interface TriageRow {
  id: string;
  title: string;
  product: string;
  kind: string;
  priority: number;
  project: string | null;
  reason: string;
  severity: string;
  decision: TriageDecision;
}

/** What the agent reports of one write: "created", "updated", "skipped" or "failed". */
export interface ApplyOp {
  key: string;
  title: string;
  id: string;
  status: string;
  error: string;
}

export interface ApplyReport {
  summary: string;
  ops: ApplyOp[];
}

/** Nesting levels of hunt findings that are read; deeper children are dropped. */
export const FINDING_DEPTH = 5;

function fieldsOf(value: unknown): JsonRecord {
  return isRecord(value) ? value : {};
}

function textOr(value: unknown, fallback: string): string {
  const text = textOf(value);
  return text === '' ? fallback : text;
}

/** The non-empty texts of a list, in order; every other entry is dropped. */
function textList(value: unknown): string[] {
  return listOf(value).filter((entry): entry is string => typeof entry === 'string' && entry !== '');
}

/** `{ [name]: text }` when the text is non-empty, else nothing: spread into a record in key order. */
function optionalDate<K extends string>(name: K, value: unknown): Partial<Record<K, string>> {
  const text = textOf(value);
  return text === '' ? {} : ({ [name]: text } as Record<K, string>);
}

function readDraftIssue(raw: unknown, projectPos: number, issuePos: number): DraftIssue {
  const f = fieldsOf(raw);
  return {
    key: textOr(f.key, `I${projectPos}.${issuePos}`),
    title: textOf(f.title),
    kind: textOr(f.kind, 'feature'),
    ac: textList(f.ac),
    blockedBy: textList(f.blockedBy),
    ...optionalDate('due', f.due),
    isNew: f.isNew !== false,
  };
}

function readDraftProject(raw: unknown, pos: number): DraftProject {
  const f = fieldsOf(raw);
  return {
    key: textOr(f.key, `P${pos}`),
    name: textOf(f.name),
    isNew: f.isNew === true,
    ...optionalDate('start', f.start),
    ...optionalDate('target', f.target),
    issues: listOf(f.issues).map((issue, i) => readDraftIssue(issue, pos, i + 1)),
  };
}

/** The draft of a "linear-draft" event; any object gives one, other values none. */
export function parseMethodDraft(raw: unknown): MethodDraft | null {
  if (!isRecord(raw)) return null;
  const initiative = isRecord(raw.initiative)
    ? {
        key: textOf(raw.initiative.key),
        name: textOf(raw.initiative.name),
        isNew: raw.initiative.isNew === true,
      }
    : null;
  return {
    method: textOr(raw.method, 'plan'),
    title: textOf(raw.title),
    initiative,
    projects: listOf(raw.projects).map((project, i) => readDraftProject(project, i + 1)),
  };
}

function readScheduleProject(raw: unknown, pos: number): ScheduleProject {
  const f = fieldsOf(raw);
  const key = textOf(f.key);
  return {
    key: key === '' ? `P${pos}` : key,
    name: textOr(f.name, key),
    ...optionalDate('start', f.start),
    ...optionalDate('target', f.target),
    blockedBy: textList(f.blockedBy),
    issues: listOf(f.issues).map((issue) => {
      const i = fieldsOf(issue);
      return { key: textOf(i.key), title: textOf(i.title), ...optionalDate('due', i.due) };
    }),
  };
}

/**
 * The schedule of a "linear-schedule" event; none without a non-empty projects
 * list. Keys are made unique as it is read: two projects under one key would
 * share a row and Apply would send one of them twice and lose the other.
 */
export function parseScheduleDraft(raw: unknown): ScheduleDraft | null {
  const f = fieldsOf(raw);
  const projects = listOf(f.projects);
  if (projects.length === 0) return null;
  return uniqueSchedule({
    title: textOf(f.title),
    projects: projects.map((project, i) => readScheduleProject(project, i + 1)),
  });
}

/**
 * One hunt finding at position `pos` (from 1) among its siblings, on nesting
 * level `level` (1 at the top). Keys count per list, so every child list
 * restarts at F1.
 */
export function parseFinding(raw: unknown, pos: number, level = 1): HuntFinding {
  const f = fieldsOf(raw);
  const children = level < FINDING_DEPTH ? listOf(f.children) : [];
  return {
    key: textOr(f.key, `F${pos}`),
    title: textOf(f.title),
    desc: textOf(f.desc),
    repro: textOf(f.repro),
    recommendation: textOf(f.recommendation),
    severity: textOr(f.severity, 'med'),
    children: children.map((child, i) => parseFinding(child, i + 1, level + 1)),
  };
}

/** The report of a "linear-hunt-report" event; any object gives one, other values none. */
export function parseHuntReport(raw: unknown): HuntReport | null {
  if (!isRecord(raw)) return null;
  return {
    target: textOf(raw.target),
    rootCause: textOf(raw.rootCause),
    summary: textOf(raw.summary),
    findings: listOf(raw.findings).map((finding, i) => parseFinding(finding, i + 1)),
  };
}

function readTriageRow(raw: unknown): TriageRow {
  const f = fieldsOf(raw);
  const project = textOf(f.project);
  return {
    id: textOf(f.id),
    title: textOf(f.title),
    product: textOf(f.product),
    kind: textOf(f.kind),
    priority: typeof f.priority === 'number' && Number.isFinite(f.priority) ? f.priority : 0,
    project: project === '' ? null : project,
    reason: textOf(f.reason),
    severity: textOr(f.severity, 'med'),
    decision: 'accept',
  };
}

/** The rows of a "linear-triage-queue" event, all accepted; none unless `rows` is a list. */
export function parseTriageQueue(raw: unknown): TriageRow[] | null {
  const rows = fieldsOf(raw).rows;
  return Array.isArray(rows) ? rows.map(readTriageRow) : null;
}

/** The report of a "linear-apply-report" event; a missing payload reads as an empty report. */
export function parseApplyReport(raw: unknown): ApplyReport {
  const f = fieldsOf(raw);
  return {
    summary: textOf(f.summary),
    ops: listOf(f.ops).map((op) => {
      const o = fieldsOf(op);
      return {
        key: textOf(o.key),
        title: textOf(o.title),
        id: textOf(o.id),
        status: textOr(o.status, 'created'),
        error: textOf(o.error),
      };
    }),
  };
}
