// The wizard's steps and the values it derives from the folder text.

import { lastPathSegment } from '../../lib/folder-paths';
import type { SessionTypeDef } from './session-types';

export type WizardStep = 'folder' | 'type' | 'name' | 'target';

export function wizardSteps(type: SessionTypeDef): WizardStep[] {
  return type.noTarget ? ['folder', 'type', 'name'] : ['folder', 'type', 'name', 'target'];
}

/** The step shown for an index that may point past the steps of the type. */
export function shownStepIndex(index: number, steps: readonly WizardStep[]): number {
  return Math.max(0, Math.min(index, steps.length - 1));
}

/** The folder text without trailing slashes; "/" when nothing is left. */
export function folderPath(folderText: string): string {
  const trimmed = folderText.replace(/\/+$/, '');
  return trimmed === '' ? '/' : trimmed;
}

/** The last segment of the folder path, or the path itself ("/"). */
export const folderName = lastPathSegment;

export function withTrailingSlash(folder: string): string {
  return folder.endsWith('/') ? folder : `${folder}/`;
}

export interface ChosenTarget {
  kind: string;
  key: string;
  name: string;
}

export function createAllowed(folderText: string, type: SessionTypeDef, target: ChosenTarget | null): boolean {
  return folderText.trim() !== '' && (!type.needsTarget || target !== null);
}

export function footHint(folderText: string, type: SessionTypeDef, target: ChosenTarget | null): string {
  if (folderText.trim() === '') return 'Укажи папку проекта';
  if (type.needsTarget && target === null) return `${type.label} требует цель Linear`;
  return type.hint;
}
