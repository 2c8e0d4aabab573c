// The lines of one version's section of the built-in changelog.

import { CHANGELOG } from './changelog';

/**
 * The lines under "## v<version>" up to the next "## " heading, trimmed as a
 * whole; null when the changelog has no such section or only an empty one.
 */
export function changelogSection(version: string, changelog: string = CHANGELOG): string[] | null {
  const lines = changelog.split(/\r?\n/);
  const start = lines.findIndex((line) => line.trim() === `## v${version}`);
  if (start === -1) return null;
  const rest = lines.slice(start + 1);
  const end = rest.findIndex((line) => line.startsWith('## '));
  const section = (end === -1 ? rest : rest.slice(0, end)).join('\n').trim();
  return section === '' ? null : section.split('\n');
}

/** A section line as a list item: without its leading "-" or "*" and the blanks after it. */
export function changelogItem(line: string): string {
  return line.trim().replace(/^[-*]\s*/, '');
}
