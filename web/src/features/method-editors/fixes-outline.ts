// The outline of fixes that a hunt report hands to a new Plan dialog as its
// target text.

import type { HuntFinding, HuntReport } from '../method/reports';

function findingLines(finding: HuntFinding, depth: number, lines: string[]): void {
  const indent = '  '.repeat(depth);
  const fix = finding.recommendation ? ` — фикс: ${finding.recommendation}` : '';
  lines.push(`${indent}- [${finding.severity}] ${finding.title || finding.key}${fix}`);
  if (finding.desc) lines.push(`${indent}  суть: ${finding.desc}`);
  for (const child of finding.children) findingLines(child, depth + 1, lines);
}

/** `targetText` is the dialog's own target, used when the report names none. */
export function fixesOutline(report: HuntReport, targetText: string): string {
  const lines = [`Спланируй фиксы по находкам hunt (цель охоты: ${report.target || targetText || '—'}).`];
  if (report.rootCause) lines.push(`Root cause: ${report.rootCause}`);
  lines.push('Находки (issue на каждую значимую):');
  for (const finding of report.findings) findingLines(finding, 0, lines);
  return lines.join('\n');
}
