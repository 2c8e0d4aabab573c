// The four kinds of session the wizard makes, in the order of their number keys.

import type { SessionType } from '../../types/records';

export type WizardSessionType = Exclude<SessionType, ''>;

export interface SessionTypeDef {
  id: WizardSessionType;
  label: string;
  hint: string;
  /** A Linear target is required. */
  needsTarget: boolean;
  /** There is no target step at all. */
  noTarget: boolean;
}

export const sessionTypes: readonly SessionTypeDef[] = [
  { id: 'regular', label: 'REGULAR', hint: 'свободный чат, без Linear', needsTarget: false, noTarget: true },
  { id: 'task', label: 'TASK', hint: 'нужна цель Linear', needsTarget: true, noTarget: false },
  { id: 'research', label: 'RESEARCH', hint: 'свободное исследование', needsTarget: false, noTarget: false },
  { id: 'hunt', label: 'HUNT', hint: 'найти причину бага', needsTarget: false, noTarget: false },
];

export function sessionTypeOf(id: WizardSessionType): SessionTypeDef {
  return sessionTypes.find((type) => type.id === id) ?? (sessionTypes[0] as SessionTypeDef);
}

/** research and hunt: a target may be chosen, or none. */
export function hasOptionalTarget(type: SessionTypeDef): boolean {
  return !type.needsTarget && !type.noTarget;
}
