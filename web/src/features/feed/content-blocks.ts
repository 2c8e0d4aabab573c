// Readers of the agent's message content: blocks, images, tool results and the
// one-line summary of a tool's input.

import { isObjectLike, isRecord, listOf, textMember, textOf } from '../../lib/read-json';

const SUMMARY_MEMBERS = ['command', 'file_path', 'pattern', 'query', 'url', 'description'] as const;
const SUMMARY_JSON_LIMIT = 120;

/** The content list of a message object; an empty list for anything else. */
export function contentBlocks(message: unknown): readonly unknown[] {
  return isRecord(message) ? listOf(message.content) : [];
}

/** A data URL or the source's address of an image block, or null. */
export function imageBlockUrl(block: unknown): string | null {
  if (!isRecord(block) || !isRecord(block.source)) return null;
  const source = block.source;
  switch (source.type) {
    case 'base64': {
      const data = textOf(source.data);
      if (data === '') return null;
      return `data:${textOf(source.media_type) || 'image/png'};base64,${data}`;
    }
    case 'url':
      return textOf(source.url) || null;
    default:
      return null;
  }
}

/** The text of a tool_result block's content. */
export function toolResultText(content: unknown): string {
  if (typeof content === 'string') return content;
  if (!Array.isArray(content)) return '';
  const parts: string[] = [];
  for (const block of content) {
    if (!isRecord(block) || block.type !== 'text') continue;
    const text = textOf(block.text);
    if (text !== '') parts.push(text);
  }
  return parts.join('\n');
}

/** The first `limit` code points of a text, so no surrogate pair is split. */
function firstCodePoints(text: string, limit: number): string {
  if (text.length <= limit) return text;
  let count = 0;
  let end = 0;
  for (const char of text) {
    if (count === limit) break;
    count += 1;
    end += char.length;
  }
  return text.slice(0, end);
}

/**
 * One line that says what a tool call works on. The tool's name plays no part:
 * the first telling member wins, else the start of the input's JSON.
 */
export function toolArgSummary(_name: string, input: unknown): string {
  if (!isObjectLike(input)) return '';
  for (const member of SUMMARY_MEMBERS) {
    const text = textMember(input, member);
    if (text !== '') return text;
  }
  return firstCodePoints(JSON.stringify(input), SUMMARY_JSON_LIMIT);
}
