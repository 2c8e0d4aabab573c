// Stored data of a realistic size for the model benchmarks: a long session's
// events and a large registry. A fixed seed keeps every run alike.

import { liveSession, sessionRow, snapshotOf } from '../src/testing/session-rows';
import type { SessionRecord, Snapshot, StreamEventRecord } from '../src/types/records';

function random(seed: number): () => number {
  let state = seed >>> 0;
  return () => {
    state = (state * 1664525 + 1013904223) >>> 0;
    return state / 2 ** 32;
  };
}

const words = [
  'сборка', 'тесты', 'модуль', 'вход', 'экран', 'ошибка', 'запрос', 'схема', 'очередь', 'лента',
  'build', 'cache', 'store', 'token', 'render', 'layout', 'parser', 'router', 'worker', 'socket',
];
const repos = ['pellion', 'selvo', 'mirrel', 'orrin', 'fennic'];

function sentence(next: () => number, count: number): string {
  const out: string[] = [];
  for (let i = 0; i < count; i += 1) out.push(words[Math.floor(next() * words.length)] ?? 'x');
  return out.join(' ');
}

type ToolCall = { name: string; input: Record<string, unknown> };

function toolCall(next: () => number, turn: number): ToolCall {
  const roll = next();
  const file = `/home/op/src/${repos[turn % repos.length]}/src/${sentence(next, 1)}-${turn}.ts`;
  if (roll < 0.3) return { name: 'Bash', input: { command: `npm test -- ${sentence(next, 2)}`, description: 'run tests' } };
  if (roll < 0.5) return { name: 'Read', input: { file_path: file } };
  if (roll < 0.65) {
    return { name: 'Edit', input: { file_path: file, old_string: sentence(next, 12), new_string: sentence(next, 14) } };
  }
  if (roll < 0.75) return { name: 'Grep', input: { pattern: sentence(next, 1), path: '/home/op/src' } };
  if (roll < 0.85) {
    const todos = Array.from({ length: 6 }, (_v, i) => ({
      content: `${sentence(next, 5)} (${repos[i % repos.length]})`,
      status: i < 2 ? 'completed' : i === 2 ? 'in_progress' : 'pending',
      activeForm: sentence(next, 3),
    }));
    return { name: 'TodoWrite', input: { todos } };
  }
  if (roll < 0.9) return { name: 'TaskCreate', input: { subject: sentence(next, 4) } };
  return { name: 'WebFetch', input: { url: `https://example.org/${turn}`, prompt: sentence(next, 6) } };
}

/**
 * About `count` stored events of one session with two repository lanes:
 * operator messages, thinking, agent text, tool uses with their results
 * (outputs of a few hundred bytes to a few kilobytes), gates with decisions,
 * todo lists and turn ends.
 */
export function sessionEvents(count: number): StreamEventRecord[] {
  const next = random(24);
  const events: StreamEventRecord[] = [];
  let seq = 1000;
  const push = (session_key: string, event: unknown) => {
    seq += 1 + Math.floor(next() * 3); // other sessions' events fall in between
    events.push({ seq, session_key, event } as StreamEventRecord);
  };
  for (let turn = 0; events.length < count; turn += 1) {
    const key = turn % 3 === 0 ? 's-1' : `s-1:${repos[turn % 2]}`;
    push(key, { kind: 'user', session_id: null, message: { role: 'user', content: [{ type: 'text', text: sentence(next, 20) }] } });
    push(key, { kind: 'init', session_id: 'c-1', raw: { type: 'system', subtype: 'init', model: 'claude-opus-4-5' } });
    for (let step = 0; step < 6 && events.length < count; step += 1) {
      const usage = { input_tokens: 40 + step, cache_read_input_tokens: 20_000 + turn * 50, output_tokens: 300 };
      const message = (block: unknown) => ({ id: `msg_${turn}_${step}`, role: 'assistant', model: 'claude-opus-4-5', content: [block], usage });
      if (next() < 0.5) push(key, { kind: 'assistant', session_id: 'c-1', message: message({ type: 'thinking', thinking: sentence(next, 40) }) });
      const issue = next() < 0.1 ? ` DRAVO-${100 + (turn % 4)}` : '';
      push(key, { kind: 'assistant', session_id: 'c-1', message: message({ type: 'text', text: `${sentence(next, 30)}${issue}` }) });
      const id = `toolu_${turn}_${step}`;
      const call = toolCall(next, turn);
      push(key, { kind: 'assistant', session_id: 'c-1', message: message({ type: 'tool_use', id, ...call }) });
      if (next() < 0.2) {
        push(key, { kind: 'gate', tool_use_id: id, tool: call.name, cmd: String(call.input.command ?? ''), input: call.input });
        push(key, { kind: 'gate-resolved', tool_use_id: id, decision: next() < 0.9 ? 'approve' : 'deny', message: '', auto: next() < 0.5 });
      }
      const output = sentence(next, 40 + Math.floor(next() * 400));
      const content = next() < 0.5 ? output : [{ type: 'text', text: output }];
      push(key, {
        kind: 'user',
        session_id: 'c-1',
        message: { role: 'user', content: [{ type: 'tool_result', tool_use_id: id, content: call.name === 'TaskCreate' ? `Task #${turn} created` : content, is_error: next() < 0.05 }] },
      });
    }
    push(key, { kind: 'result', session_id: 'c-1', subtype: 'success', is_error: false, raw: { usage: {} } });
  }
  // Through JSON, as the records arrive from the bridge.
  return JSON.parse(JSON.stringify(events.slice(0, count))) as StreamEventRecord[];
}

const statuses = ['executing', 'waiting_approval', 'ready_for_input', 'paused', 'completed', 'draft', 'queued'];
const labelSets = [[], ['bug'], ['ui', 'bug'], ['infra'], ['perf', 'ui'], ['docs']];

/** A registry of `count` sessions and a snapshot in which a tenth of them are live. */
export function registry(count: number): { rows: SessionRecord[]; snapshot: Snapshot } {
  const next = random(25);
  const rows: SessionRecord[] = [];
  for (let i = 0; i < count; i += 1) {
    rows.push(
      sessionRow({
        id: `s-${1_760_000_000 + i}-${i}`,
        title: `${sentence(next, 3 + Math.floor(next() * 5))} ${i}`,
        key: next() < 0.6 ? `DRAVO-${i}` : '',
        kind: next() < 0.6 ? 'Issue' : 'Adhoc',
        status_word: statuses[Math.floor(next() * statuses.length)] ?? 'paused',
        priority: Math.floor(next() * 5),
        labels: labelSets[Math.floor(next() * labelSets.length)] ?? [],
        initiative: next() < 0.7 ? `Инициатива ${Math.floor(next() * 8)}` : '',
        project_name: next() < 0.7 ? `Проект ${Math.floor(next() * 20)}` : '',
        repos: [repos[i % repos.length] ?? 'selvo'],
        tab: next() < 0.15 ? 'archived' : 'sessions',
      }),
    );
  }
  const live = rows
    .filter((_row, i) => i % 10 === 0)
    .map((row, i) => liveSession(row.id, { status_word: i % 3 === 0 ? 'waiting_approval' : 'executing', started_at: 1_760_000_000_000 }))
    .toSorted((a, b) => (a.key < b.key ? -1 : 1));
  return { rows, snapshot: snapshotOf(live) };
}
