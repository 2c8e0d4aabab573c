// Where a link in the agent's text may lead. The conversation lives in the
// main view, so no link ever navigates it: https and Linear links go to the
// desktop's own handler (which takes exactly these), every other one goes
// nowhere.

import { defaultUrlTransform } from 'react-markdown';

const EXTERNAL_PREFIXES = ['https://', 'linear://'] as const;

/** The address to hand to the desktop, or null when the link is dropped. */
export function externalLinkOf(href: string | null): string | null {
  if (href === null) return null;
  return EXTERNAL_PREFIXES.some((prefix) => href.startsWith(prefix)) ? href : null;
}

/**
 * Markdown's address filter: the default one, which empties unsafe schemes,
 * and Linear's deep links, which it does not know.
 */
export function markdownUrl(url: string): string {
  return url.startsWith('linear://') ? url : defaultUrlTransform(url);
}
