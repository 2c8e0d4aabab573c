// What an apply report names as created exists in Linear now: a later Apply
// of the same draft ("Назад к черновику", then Apply again) must not create it
// a second time, so those objects are sent as existing ones.

import type { MethodDraft } from './reports';

/** The draft with every initiative, project and issue whose key is in `createdKeys` marked not new. */
export function markCreated(draft: MethodDraft, createdKeys: readonly string[]): MethodDraft {
  if (createdKeys.length === 0) return draft;
  const created = new Set(createdKeys);
  const initiative =
    draft.initiative !== null && draft.initiative.isNew && created.has(draft.initiative.key)
      ? { ...draft.initiative, isNew: false }
      : draft.initiative;
  return {
    ...draft,
    initiative,
    projects: draft.projects.map((project) => ({
      ...project,
      isNew: project.isNew && !created.has(project.key),
      issues: project.issues.map((issue) => ({ ...issue, isNew: issue.isNew && !created.has(issue.key) })),
    })),
  };
}
