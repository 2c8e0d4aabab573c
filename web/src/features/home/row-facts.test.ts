import { describe, expect, it } from 'vitest';

import { liveSession, sessionRow, snapshotOf } from '../../testing/session-rows';
import type { LiveStatusWord, SessionRecord } from '../../types/records';
import { rowFacts, rowFactsKeeper, type LiveInputs } from './row-facts';

const NOW = 1_760_000_000_000;
const row = sessionRow({ id: 's-1', status_word: 'paused', last_activity: NOW / 1000 - 120 });
const renamed: SessionRecord = { ...row, title: 'Другое имя' };

const inputs = (fields: Partial<LiveInputs> = {}): LiveInputs => ({
  live: null,
  now: NOW,
  runStartedAt: {},
  liveActivity: {},
  ...fields,
});
const running = (word: LiveStatusWord) => snapshotOf([liveSession('s-1', { status_word: word })]);
const started = { 's-1': NOW - 65_000 };

// Each step: the row and the inputs the store holds, and whether the texts
// differ from the step before.
const sequences: { name: string; steps: { row?: SessionRecord; inputs: LiveInputs; changed: boolean }[] }[] = [
  {
    name: 'snapshots that keep the word, then one that changes it',
    steps: [
      { inputs: inputs({ live: running('executing'), runStartedAt: started }), changed: true },
      { inputs: inputs({ live: running('executing'), runStartedAt: { ...started } }), changed: false },
      { inputs: inputs({ live: running('waiting_approval'), runStartedAt: started }), changed: true },
      { inputs: inputs({ live: running('ready_for_input') }), changed: true },
    ],
  },
  {
    name: 'clock ticks: the run time moves every second, "updated" only past its unit',
    steps: [
      { inputs: inputs({ runStartedAt: started }), changed: true },
      { inputs: inputs({ now: NOW + 400, runStartedAt: started }), changed: false },
      { inputs: inputs({ now: NOW + 1000, runStartedAt: started }), changed: true },
      { inputs: inputs({ now: NOW + 1000 }), changed: true },
      { inputs: inputs({ now: NOW + 30_000 }), changed: false },
      { inputs: inputs({ now: NOW + 60_000 }), changed: true },
    ],
  },
  {
    name: 'activity labels come and go; the live session leaves',
    steps: [
      { inputs: inputs({ live: running('executing'), liveActivity: { 's-1': 'Bash: make' } }), changed: true },
      { inputs: inputs({ live: running('executing'), liveActivity: { 's-1': 'Bash: make', 's-2': 'x' } }), changed: false },
      { inputs: inputs({ live: running('executing') }), changed: true },
      { inputs: inputs({ live: snapshotOf([]) }), changed: true },
    ],
  },
  {
    name: 'a replaced row with the same live texts keeps them; a new stored word shows',
    steps: [
      { inputs: inputs(), changed: true },
      { row: renamed, inputs: inputs(), changed: false },
      { row: { ...row, status_word: 'completed' }, inputs: inputs(), changed: true },
    ],
  },
];

describe('rowFactsKeeper', () => {
  it.each(sequences)('equals a fresh rowFacts at every step: $name', ({ steps }) => {
    const keep = rowFactsKeeper();
    let before = null as ReturnType<typeof keep> | null;
    for (const step of steps) {
      const current = step.row ?? row;
      const facts = keep(current, step.inputs);
      expect(facts).toEqual(rowFacts(current, step.inputs));
      // Unchanged texts come back as the very object drawn before.
      if (before !== null) expect(facts === before).toBe(!step.changed);
      before = facts;
    }
  });

  it('does no work while neither the row nor the live inputs were replaced', () => {
    let reads = 0;
    const counted = { ...row } as SessionRecord;
    Object.defineProperty(counted, 'last_activity', {
      get: () => {
        reads += 1;
        return row.last_activity;
      },
    });
    const keep = rowFactsKeeper();
    const held = inputs({ live: running('executing'), runStartedAt: started });
    const first = keep(counted, held);
    // A change elsewhere in the store: a new state holding the same fields.
    expect(keep(counted, { ...held })).toBe(first);
    expect(reads).toBe(1);
    keep(counted, { ...held, now: NOW + 1000 });
    expect(reads).toBe(2);
  });
});
