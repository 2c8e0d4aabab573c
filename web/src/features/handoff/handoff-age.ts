// How a handoff note is shown in the picker: its age and one line of its brief.

/** "12м назад", "3ч назад", "2д назад"; "—" without a time. A time in the future counts as just now. */
export function handoffAge(modified: number | null | undefined, nowSeconds: number): string {
  if (!modified) return '—';
  const age = Math.max(0, nowSeconds - modified);
  if (age < 3_600) return `${Math.max(1, Math.round(age / 60))}м назад`;
  if (age < 86_400) return `${Math.round(age / 3_600)}ч назад`;
  return `${Math.round(age / 86_400)}д назад`;
}

/**
 * The brief's second to fourth lines joined by " · ": for a note of the usual
 * form the blank line under the heading, the session line and the status
 * line, so the text begins with " · ".
 */
export function briefLine(brief: string): string {
  return brief.split(/\r?\n/).slice(1, 4).join(' · ');
}
