// Builders of stored events for tests and benchmarks of the feed and the store.

import type { StreamEventRecord } from '../types/records';

/** Records of the given events with seqs 1, 2, 3 ... in the session "s-1". */
export function records(...events: unknown[]): StreamEventRecord[] {
  return events.map((event, index) => ({ seq: index + 1, session_key: 's-1', event }) as StreamEventRecord);
}

export const assistant = (...content: unknown[]) => ({
  kind: 'assistant',
  session_id: 'c-1',
  message: { role: 'assistant', content },
});

export const user = (...content: unknown[]) => ({
  kind: 'user',
  session_id: 'c-1',
  message: { role: 'user', content },
});

export const text = (value: unknown) => ({ type: 'text', text: value });
export const thinking = (value: string) => ({ type: 'thinking', thinking: value });
export const toolUse = (id: string, name: string, input: unknown) => ({ type: 'tool_use', id, name, input });

export const toolResult = (toolUseId: string, content: unknown, isError?: unknown) => ({
  type: 'tool_result',
  tool_use_id: toolUseId,
  content,
  ...(isError === undefined ? {} : { is_error: isError }),
});

export const gate = (toolUseId: string, tool: string, input: unknown, cmd = '') => ({
  kind: 'gate',
  tool_use_id: toolUseId,
  tool,
  cmd,
  input,
});

export const resolved = (toolUseId: string, decision: string, message = '', auto = false) => ({
  kind: 'gate-resolved',
  tool_use_id: toolUseId,
  decision,
  message,
  auto,
});
