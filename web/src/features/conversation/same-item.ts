// Whether two feed items show alike. The feed is rebuilt from the records on
// every change, so an unchanged item arrives as a new object; comparing what
// it shows lets its view skip the render.

import type { FeedItem } from '../feed/feed-item';

function sameValue(a: unknown, b: unknown): boolean {
  if (Object.is(a, b)) return true;
  if (typeof a !== 'object' || typeof b !== 'object' || a === null || b === null) return false;
  if (Array.isArray(a) !== Array.isArray(b)) return false;
  const aRecord = a as Record<string, unknown>;
  const bRecord = b as Record<string, unknown>;
  const keys = Object.keys(aRecord);
  if (keys.length !== Object.keys(bRecord).length) return false;
  return keys.every((key) => Object.hasOwn(bRecord, key) && sameValue(aRecord[key], bRecord[key]));
}

export function sameItem(a: FeedItem, b: FeedItem): boolean {
  if (a.kind !== b.kind || a.id !== b.id || a.seq !== b.seq) return false;
  return sameValue(a, b);
}
