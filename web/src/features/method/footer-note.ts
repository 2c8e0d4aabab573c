// The one-line note in the dialog's footer.

import type { DialogState } from './dialog-state';
import type { MethodDraft } from './reports';

/** The draft's new objects: a new initiative, new projects and new issues. */
export function newObjectCount(draft: MethodDraft | null): number {
  if (draft === null) return 0;
  let count = draft.initiative?.isNew === true ? 1 : 0;
  for (const project of draft.projects) {
    if (project.isNew) count += 1;
    count += project.issues.filter((issue) => issue.isNew).length;
  }
  return count;
}

export function footerNote(state: DialogState): string {
  const { stage } = state;
  if (stage === 'report') {
    const ops = state.report?.ops ?? [];
    const created = ops.filter((op) => op.status === 'created').length;
    const failed = ops.filter((op) => op.status === 'failed').length;
    return `${created} создано · ${failed} упало`;
  }
  if (stage === 'hunt') {
    const n = state.hunt?.findings.length ?? 0;
    return `${n} находок · «Спланировать фиксы» откроет Plan-модалку с предзаполнением`;
  }
  if (stage === 'triage' && state.rows !== null) {
    const accepted = state.rows.filter((row) => row.decision === 'accept').length;
    return `${state.rows.length} в очереди · ${accepted} accept — применятся разом по Apply`;
  }
  if (stage === 'schedule') {
    return `${state.schedule?.projects.length ?? 0} проектов · даты и рёбра запишутся в Linear по Apply`;
  }
  const n = newObjectCount(state.draft);
  return n > 0
    ? `${n} объектов будет создано в Linear. Ничего не записано, пока не нажмёшь Apply.`
    : 'Ничего не записано, пока не нажмёшь Apply.';
}
