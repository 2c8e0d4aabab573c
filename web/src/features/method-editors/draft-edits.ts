// The edits of the draft editor, each giving a changed copy of the draft.
// Records are rebuilt with their keys in the reader's order, because Apply
// sends the draft back as JSON and an edited record must read like a fresh one.

import type { DraftIssue, DraftProject, MethodDraft } from '../method/reports';

/** The kinds the kind list offers, in this order. */
export const ISSUE_KINDS = ['feature', 'bug', 'chore', 'docs'] as const;

/** Fields of a project the editor changes; an empty date leaves the date out. */
export interface ProjectPatch {
  name?: string;
  start?: string;
  target?: string;
}

/** Fields of an issue the editor changes; an empty due leaves the date out. */
export interface IssuePatch {
  title?: string;
  kind?: string;
  ac?: string[];
  blockedBy?: string[];
  due?: string;
}

function dateField<K extends string>(name: K, value: string | undefined): Partial<Record<K, string>> {
  return value === undefined || value === '' ? {} : ({ [name]: value } as Record<K, string>);
}

function withIssue(issue: DraftIssue, patch: IssuePatch): DraftIssue {
  return {
    key: issue.key,
    title: patch.title ?? issue.title,
    kind: patch.kind ?? issue.kind,
    ac: patch.ac ?? issue.ac,
    blockedBy: patch.blockedBy ?? issue.blockedBy,
    ...dateField('due', 'due' in patch ? patch.due : issue.due),
    isNew: issue.isNew,
  };
}

function withProject(project: DraftProject, patch: ProjectPatch, issues = project.issues): DraftProject {
  return {
    key: project.key,
    name: patch.name ?? project.name,
    isNew: project.isNew,
    ...dateField('start', 'start' in patch ? patch.start : project.start),
    ...dateField('target', 'target' in patch ? patch.target : project.target),
    issues,
  };
}

function mapProject(draft: MethodDraft, index: number, change: (p: DraftProject) => DraftProject): MethodDraft {
  if (!draft.projects[index]) return draft;
  return { ...draft, projects: draft.projects.map((p, i) => (i === index ? change(p) : p)) };
}

/** Merges `patch` into the project at `index` (from 0). */
export function patchProject(draft: MethodDraft, index: number, patch: ProjectPatch): MethodDraft {
  return mapProject(draft, index, (p) => withProject(p, patch));
}

/** Merges `patch` into issue `issueIndex` of project `projectIndex` (both from 0). */
export function patchIssue(draft: MethodDraft, projectIndex: number, issueIndex: number, patch: IssuePatch): MethodDraft {
  return mapProject(draft, projectIndex, (p) =>
    withProject(p, {}, p.issues.map((iss, i) => (i === issueIndex ? withIssue(iss, patch) : iss))),
  );
}

/** Removes an issue; the others keep their keys. */
export function dropIssue(draft: MethodDraft, projectIndex: number, issueIndex: number): MethodDraft {
  return mapProject(draft, projectIndex, (p) => withProject(p, {}, p.issues.filter((_, i) => i !== issueIndex)));
}

/** Appends a new empty issue, keyed "I<project position>.<issue count + 1>". */
export function addIssue(draft: MethodDraft, projectIndex: number): MethodDraft {
  return mapProject(draft, projectIndex, (p) =>
    withProject(p, {}, [
      ...p.issues,
      {
        key: `I${projectIndex + 1}.${p.issues.length + 1}`,
        title: '',
        kind: 'feature',
        ac: [],
        blockedBy: [],
        isNew: true,
      },
    ]),
  );
}

/** The kinds to offer for an issue: an unknown kind the agent sent stays selectable. */
export function kindOptions(kind: string): string[] {
  return (ISSUE_KINDS as readonly string[]).includes(kind) ? [...ISSUE_KINDS] : [...ISSUE_KINDS, kind];
}
