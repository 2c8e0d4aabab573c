// The state of one open method dialog; discarded when the dialog closes.

import type { Stage } from './method-stage';
import type { ApplyReport, HuntReport, MethodDraft, ScheduleDraft, TriageRow } from './reports';

export interface DialogState {
  method: string;
  stage: Stage;
  target: string;
  repo: string;
  /** The method session's key, once the start has given it. */
  key: string | null;
  error: string | null;
  draft: MethodDraft | null;
  hunt: HuntReport | null;
  rows: TriageRow[] | null;
  schedule: ScheduleDraft | null;
  report: ApplyReport | null;
  /** The seq of the last report record handled. */
  lastSeq: number;
  /** Keys the apply reports of this dialog named as created. */
  createdKeys: string[];
}

export function initialDialogState(method: string, seed?: string): DialogState {
  return {
    method,
    stage: 'setup',
    target: seed ?? '',
    repo: '',
    key: null,
    error: null,
    draft: null,
    hunt: null,
    rows: null,
    schedule: null,
    report: null,
    lastSeq: 0,
    createdKeys: [],
  };
}
