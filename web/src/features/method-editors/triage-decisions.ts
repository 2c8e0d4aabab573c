// Decisions of the triage table and the words of its priority column.

import type { TriageRow } from '../method/reports';

export const TRIAGE_PRIORITY_LABELS: Readonly<Record<number, string>> = {
  0: '—',
  1: 'urgent',
  2: 'high',
  3: 'med',
  4: 'low',
};

/** Any number outside the table shows itself. */
export function priorityLabel(priority: number): string {
  return TRIAGE_PRIORITY_LABELS[priority] ?? String(priority);
}

/** Flips the row at `index` between "accept" and "decline". */
export function flipDecision(rows: readonly TriageRow[], index: number): TriageRow[] {
  return rows.map((row, i) =>
    i === index ? { ...row, decision: row.decision === 'accept' ? 'decline' : 'accept' } : row,
  );
}

/** "все": declines everything when every row is accepted, else accepts everything. */
export function decideAll(rows: readonly TriageRow[]): TriageRow[] {
  const decision = rows.every((row) => row.decision === 'accept') ? 'decline' : 'accept';
  return rows.map((row) => ({ ...row, decision }));
}
