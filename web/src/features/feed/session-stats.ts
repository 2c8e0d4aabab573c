// The session header's figures: the model last reported, the context size of
// the last agent message that reported one, and the texts they are shown as.

import { finiteNumber, isRecord } from '../../lib/read-json';
import type { StreamEventRecord } from '../../types/records';

export interface SessionStats {
  model: string | null;
  contextTokens?: number;
  contextWindow: 200000 | 1000000;
}

const CONTEXT_MEMBERS = ['input_tokens', 'cache_creation_input_tokens', 'cache_read_input_tokens'];

function contextSize(usage: Record<string, unknown>): number {
  let sum = 0;
  for (const member of CONTEXT_MEMBERS) sum += finiteNumber(usage[member]) ?? 0;
  return sum;
}

/** The figures read record by record, in seq order. */
export class StatsReader {
  private model: string | null = null;
  private contextTokens: number | undefined;
  private latest: SessionStats | null = null;

  add(record: StreamEventRecord): void {
    if (!isRecord(record) || !isRecord(record.event)) return;
    const event = record.event as Record<string, unknown>;
    if (event.kind === 'init') {
      if (isRecord(event.raw) && typeof event.raw.model === 'string') this.model = event.raw.model;
    } else if (event.kind === 'assistant' && isRecord(event.message)) {
      const message = event.message;
      if (typeof message.model === 'string') this.model = message.model;
      if (isRecord(message.usage)) {
        const size = contextSize(message.usage);
        if (size > 0) this.contextTokens = size;
      }
    }
  }

  /** The figures so far: the same object as long as they stay the same. */
  result(): SessionStats {
    const { model, contextTokens, latest } = this;
    if (latest !== null && latest.model === model && latest.contextTokens === contextTokens) return latest;
    const contextWindow = model !== null && /haiku/i.test(model) ? 200000 : 1000000;
    this.latest = contextTokens === undefined ? { model, contextWindow } : { model, contextTokens, contextWindow };
    return this.latest;
  }
}

export function sessionStats(records: readonly StreamEventRecord[]): SessionStats {
  const reader = new StatsReader();
  for (const record of records) reader.add(record);
  return reader.result();
}

const VERSIONED_FAMILY = /(opus|sonnet|haiku)-([0-9]+)-([0-9]+)/i;
const FAMILY = /opus|sonnet|haiku/i;

const capitalised = (word: string) => word.charAt(0).toUpperCase() + word.slice(1);

/** "claude-opus-4-5-20251101" reads "Opus 4.5"; an unknown name stays as it is. */
export function modelLabel(model: string | null | undefined): string | null {
  if (model === null || model === undefined || model === '') return null;
  const versioned = VERSIONED_FAMILY.exec(model);
  if (versioned !== null) {
    const [, family = '', major = '', minor = ''] = versioned;
    return `${capitalised(family)} ${major}.${minor}`;
  }
  const family = FAMILY.exec(model);
  return family === null ? model : capitalised(family[0]);
}

const withoutTrailingZero = (text: string) => (text.endsWith('.0') ? text.slice(0, -2) : text);

/** 950 → "950", 12345 → "12.3k", 123456 → "123k", 1234567 → "1.2M". */
export function formatTokens(count: number): string {
  if (count < 1000) return String(Math.round(count));
  if (count < 1000000) {
    const thousands = count / 1000;
    const text = thousands < 100 ? thousands.toFixed(1) : String(Math.round(thousands));
    return `${withoutTrailingZero(text)}k`;
  }
  return `${withoutTrailingZero((count / 1000000).toFixed(1))}M`;
}
