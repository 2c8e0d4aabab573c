import { describe, expect, it } from 'vitest';

import { assistant, gate, resolved, text, thinking, toolResult, toolUse, user } from '../../testing/stream-records';
import type { StreamEventRecord } from '../../types/records';
import { buildFeed } from './build-feed';
import { IncrementalFeed } from './feed-digest';
import type { RepoLane } from './feed-item';
import { sessionStats } from './session-stats';
import { taskTodos } from './task-todos';

/** A small deterministic generator, so a failing split can be replayed. */
function randomOf(seed: number) {
  let state = seed >>> 0;
  return (below: number) => {
    state = (state * 1664525 + 1013904223) >>> 0;
    return state % below;
  };
}

const lane: RepoLane = (key) => (key.includes(':') ? key.slice(key.lastIndexOf(':') + 1) : 'api');

/**
 * A long session as the agent writes it: every kind of event the feed reads,
 * results and decisions that change items far back, sub-sessions in lanes and
 * a damaged row now and then.
 */
function recordedFeed(count: number, seed: number): StreamEventRecord[] {
  const random = randomOf(seed);
  const open: string[] = [];
  const gates: string[] = [];
  const out: StreamEventRecord[] = [];
  const keys = ['s-1', 's-1', 's-1:web', 's-1:api'];
  for (let seq = 1; out.length < count; seq += 1) {
    const id = `tu-${seq}`;
    const events: unknown[] = [
      assistant(text(`Шаг ${seq}`)),
      assistant(thinking(`думаю ${seq}`), toolUse(id, 'Bash', { command: `make ${seq}` })),
      assistant(toolUse(id, 'Edit', { file_path: '/w/a.ts', old_string: `a${seq}\n`, new_string: `b${seq}\n` })),
      assistant(toolUse(id, 'TodoWrite', { todos: [{ content: `пункт ${seq}`, status: 'in_progress' }] })),
      assistant(toolUse(id, 'TaskCreate', { subject: `задача ${seq}` })),
      assistant(toolUse('tu-up', 'TaskUpdate', { taskId: String(1 + random(5)), status: ['completed', 'in_progress', 'deleted'][random(3)] })),
      assistant(toolUse(id, 'ExitPlanMode', { plan: `# План ${seq}` })),
      { kind: 'init', session_id: 'c', raw: { model: random(2) === 0 ? 'claude-opus-4-5' : 'claude-haiku-4-5' } },
      { kind: 'assistant', session_id: 'c', message: { model: 'claude-sonnet-4-5', usage: { input_tokens: seq, cache_read_input_tokens: 7 }, content: [text('итог')] } },
      user(text(`оператор ${seq}`)),
      { kind: 'wave', text: `волна ${seq}` },
      { kind: 'done-mark', text: 'готово' },
      gate(id, 'Bash', { command: 'rm -rf x' }, 'rm -rf x'),
      null,
    ];
    const pick = random(events.length + 3);
    let event: unknown;
    if (pick >= events.length && open.length > 0) {
      // A result, often for a tool called long before, sometimes a task's number.
      const target = open.splice(random(open.length), 1)[0] as string;
      event = user(toolResult(target, random(3) === 0 ? `Task #${1 + random(5)} created` : `ok ${seq}`, random(4) === 0));
    } else if (pick >= events.length && gates.length > 0) {
      event = resolved(gates.splice(random(gates.length), 1)[0] as string, random(2) === 0 ? 'approve' : 'deny', 'причина');
    } else {
      event = events[pick % events.length];
      if (pick === 12) gates.push(id);
      else if (pick >= 1 && pick <= 6) open.push(id);
    }
    out.push({ seq, session_key: keys[random(keys.length)] as string, event } as StreamEventRecord);
  }
  return out;
}

const fullDigest = (records: readonly StreamEventRecord[]) => ({
  items: buildFeed(records, lane),
  stats: sessionStats(records),
  taskTodos: taskTodos(records),
});

describe('IncrementalFeed', () => {
  it.each([1, 2, 3, 4, 5])('gives what a full build gives on random splits of a recorded feed (seed %i)', (seed) => {
    const feed = recordedFeed(600, seed);
    const random = randomOf(seed * 31);
    const incremental = new IncrementalFeed(lane);
    const handedOut: { items: unknown; copy: unknown }[] = [];
    for (let end = 0; end < feed.length; ) {
      end = Math.min(feed.length, end + 1 + random(random(4) === 0 ? 80 : 4));
      const records = feed.slice(0, end);
      const digest = incremental.digest(records);
      expect(digest).toEqual(fullDigest(records));
      handedOut.push({ items: digest.items, copy: structuredClone(digest.items) });
    }
    // What was handed out never changes afterwards: the screen compares items.
    for (const { items, copy } of handedOut) expect(items).toEqual(copy);
  });

  it('reads the feed again when records were put in among older ones or replaced', () => {
    const feed = recordedFeed(300, 9);
    const incremental = new IncrementalFeed(lane);
    const withoutSome = feed.filter((_r, index) => index % 7 !== 3);
    incremental.digest(withoutSome.slice(0, 200));
    const cases: readonly StreamEventRecord[][] = [
      feed.slice(0, 230),
      feed.slice(0, 230).map((record) => ({ ...record })),
      feed.slice(100, 260),
      feed.slice(0, 50),
      [],
      feed,
    ];
    for (const records of cases) expect(incremental.digest(records)).toEqual(fullDigest(records));
  });

  it('gives the same digest for the same feed, and keeps unchanged figures as the same objects', () => {
    const feed = recordedFeed(100, 4);
    const incremental = new IncrementalFeed(lane);
    const first = incremental.digest(feed);
    expect(incremental.digest(feed)).toBe(first);
    const next = incremental.digest([...feed, { seq: 1000, session_key: 's-1', event: { kind: 'result' } } as StreamEventRecord]);
    expect(next.stats).toBe(first.stats);
    expect(next.taskTodos).toBe(first.taskTodos);
    expect(next.items).toEqual(first.items);
    expect(next.items).not.toBe(first.items);
  });
});
