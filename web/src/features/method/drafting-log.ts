// The drafting log: what the agent wrote last while the proposal is made.

import { isRecord, listOf, textOf } from '../../lib/read-json';
import type { StreamEventRecord } from '../../types/records';

export const LOG_LIMIT = 600;

function assistantText(record: StreamEventRecord): string | null {
  const event: unknown = record.event;
  if (!isRecord(event) || event.kind !== 'assistant' || !isRecord(event.message)) return null;
  const content = event.message.content;
  if (!Array.isArray(content)) return null;
  const texts = listOf(content)
    .filter((block) => isRecord(block) && block.type === 'text')
    .map((block) => textOf((block as Record<string, unknown>).text));
  if (!texts.some((text) => text !== '')) return null;
  return texts.join('\n');
}

/**
 * The text blocks of the latest assistant message that has any text, joined
 * by line breaks and cut to the last 600 characters; a start line before then.
 */
export function lastAgentText(feed: readonly StreamEventRecord[], method: string): string {
  for (let i = feed.length - 1; i >= 0; i -= 1) {
    const text = assistantText(feed[i] as StreamEventRecord);
    if (text !== null) return text.slice(-LOG_LIMIT);
  }
  return `запускаю /linear:${method}…`;
}
