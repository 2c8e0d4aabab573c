// What create_draft is called with, from what the wizard holds.

import type { SessionKind } from '../../types/records';
import type { SessionTypeDef, WizardSessionType } from './session-types';
import { folderName, folderPath, type ChosenTarget } from './wizard-steps';

export interface DraftArgs {
  title: string;
  kind: SessionKind;
  key: string;
  repos: string[];
  workdir: string;
  sessionType: WizardSessionType;
}

export interface DraftInput {
  name: string;
  target: ChosenTarget | null;
  folderText: string;
  type: SessionTypeDef;
  /** The home folder, when known. */
  home: string | null;
}

export function kindOfTarget(target: ChosenTarget | null): SessionKind {
  if (target === null) return 'Adhoc';
  if (target.kind === 'init') return 'Initiative';
  if (target.kind === 'proj') return 'Project';
  return 'Issue';
}

/** Whether the folder is written from the home folder ("~" or "~/…"). */
export function needsHome(path: string): boolean {
  return path === '~' || path.startsWith('~/');
}

/**
 * "~" and "~/…" written out with the home folder, since the agent is started
 * in the stored folder as it is and no process expands "~" there; null when
 * the folder needs the home folder and it is not known.
 */
export function expandHome(path: string, home: string | null): string | null {
  if (!needsHome(path)) return path;
  if (home === null || home === '') return null;
  const base = home.replace(/\/+$/, '');
  return path === '~' ? base || '/' : `${base}${path.slice(1)}`;
}

/** The six arguments of create_draft; null when "~" cannot be written out. */
export function draftArgs({ name, target, folderText, type, home }: DraftInput): DraftArgs | null {
  const workdir = expandHome(folderPath(folderText), home);
  if (workdir === null) return null;
  const title = [name.trim(), target?.name ?? '', folderName(workdir)].find((text) => text !== '') ?? '';
  return {
    title,
    kind: kindOfTarget(target),
    key: target?.key ?? '',
    repos: [],
    workdir,
    sessionType: type.id,
  };
}
