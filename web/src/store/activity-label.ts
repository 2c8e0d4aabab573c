import { toolArgSummary } from '../features/feed/content-blocks';
import { isRecord, textOf } from '../lib/read-json';

/**
 * One line saying what the agent is doing, from one of its messages; null for
 * anything that says nothing about it. The last telling block wins.
 */
export function activityLabel(event: unknown): string | null {
  if (!isRecord(event) || event.kind !== 'assistant') return null;
  const message = event.message;
  if (!isRecord(message) || !Array.isArray(message.content)) return null;
  let label: string | null = null;
  for (const block of message.content) {
    if (!isRecord(block)) continue;
    if (block.type === 'thinking') {
      label = 'размышляет…';
    } else if (block.type === 'tool_use') {
      const name = textOf(block.name) || 'tool';
      if (name === 'AskUserQuestion') label = 'вопрос оператору';
      else if (name === 'TodoWrite' || name.startsWith('Task')) label = 'планирует';
      else {
        const summary = toolArgSummary(name, block.input);
        label = summary === '' ? name : `${name} ${summary}`;
      }
    }
  }
  return label;
}
