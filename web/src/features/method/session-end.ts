// What the dialog says when its method session ends: before the proposal,
// before the apply report, or while a proposal waits for review (then Apply
// has no agent left to write it).

import type { Stage } from './method-stage';

export const ENDED_WITHOUT_DRAFT = 'сессия завершилась без черновика (kelm-draft не найден в выводе)';
export const ENDED_WITHOUT_REPORT = 'сессия завершилась без отчёта — проверь Linear руками';
export const ENDED_BEFORE_APPLY = 'сессия завершилась — Apply невозможен, запусти заново';

/** The status words of a method session that has ended. */
export function hasEnded(statusWord: string | undefined): boolean {
  return statusWord === 'completed' || statusWord === 'paused';
}

/** The error text for an ended session in `stage`; null while it runs or when there is nothing to say. */
export function sessionEndText(statusWord: string | undefined, stage: Stage): string | null {
  if (!hasEnded(statusWord)) return null;
  if (stage === 'drafting') return ENDED_WITHOUT_DRAFT;
  if (stage === 'applying') return ENDED_WITHOUT_REPORT;
  if (stage === 'draft' || stage === 'triage' || stage === 'schedule') return ENDED_BEFORE_APPLY;
  return null;
}
