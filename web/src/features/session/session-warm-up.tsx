// The first session the operator opens would pay the page's first-time costs:
// the first layout of the session screen's parts, the fonts of its texts and
// code, the first run of its feed code and its Markdown. A moment after the
// start, while the page idles at home, they are paid once on a hidden copy of
// the screen built from a few sample records, dropped once it is painted.

import { useEffect, useState } from 'react';

import { afterPaint } from '../../lib/after-paint';
import { useAppStore } from '../../store/app-store';
import type { SessionRecord, StreamEventRecord } from '../../types/records';
import { Composer } from '../composer/composer';
import { Stream } from '../conversation/stream';
import { IncrementalFeed } from '../feed/feed-digest';
import { SleepBrief } from '../session-panels/sleep-brief';
import { TodoSidePanel } from '../session-panels/todo-side-panel';
import { SessionEmpty } from './session-empty';
import { diffSlot } from './session-screen';
import { SessionHeader } from './session-header';

/** How long after the start the page is left to settle before the warm-up. */
export const WARM_UP_DELAY_MS = 1000;
const WARM_UP_ID = 'warm-up';

const SAMPLE_ROW: SessionRecord = {
  id: WARM_UP_ID,
  title: 'Прогрев',
  kind: 'Adhoc',
  key: '',
  repos: [],
  autonomy: 'off',
  model: '',
  phase: 'exec',
  status_word: 'paused',
  prev_status_word: '',
  status_text: '',
  claude_session_id: '',
  tab: 'sessions',
  created_at: 0,
  last_activity: 0,
  labels: [],
  project_name: '',
  initiative: '',
  linear_state: '',
  priority: 0,
  workdir: '',
  session_type: 'regular',
};

const message = (kind: 'assistant' | 'user', ...content: unknown[]) => ({
  kind,
  session_id: WARM_UP_ID,
  message: { role: kind, model: 'claude-opus-4-5', usage: { input_tokens: 1 }, content },
});
// Enough records for the feed code to be compiled as it runs on a history,
// and a stream window's worth of items of every kind.
const SAMPLE_ROUNDS = 40;

/** One round of sample events; tool ids carry the round, so rounds stay apart. */
const sampleRound = (round: number): unknown[] => [
  message('user', { type: 'text', text: `Почини **вход** и \`make test\` (${round})` }),
  message('assistant', { type: 'thinking', thinking: 'Смотрю код входа.' }),
  message('assistant', {
    type: 'text',
    text: 'План:\n\n1. **Найти** ошибку в `login.ts`\n2. Проверить [страницу](https://example.test)\n\n```ts\nconst a = 1;\n```\n\n| a | b |\n|---|---|\n| 1 | 2 |',
  }),
  message('assistant', { type: 'tool_use', id: `w-${round}-1`, name: 'Bash', input: { command: 'make test' } }),
  message('user', { type: 'tool_result', tool_use_id: `w-${round}-1`, content: 'ok' }),
  message('assistant', { type: 'text', text: `Шаг ${round}: **готово**, дальше \`make test\`.` }),
  message('assistant', {
    type: 'tool_use',
    id: `w-${round}-2`,
    name: 'Edit',
    input: { file_path: '/w/login.ts', old_string: 'const a = 1;\n', new_string: 'const a = 2;\n' },
  }),
  message('user', { type: 'tool_result', tool_use_id: `w-${round}-2`, content: 'edited' }),
  message('assistant', {
    type: 'tool_use',
    id: `w-${round}-3`,
    name: 'TodoWrite',
    input: { todos: [{ content: 'Вход', status: 'completed' }] },
  }),
  { kind: 'wave', text: 'Волна 1' },
  { kind: 'done-mark', text: 'Готово' },
  // A permission card, decided: a waiting one would be one more card to find on the page.
  { kind: 'gate', tool_use_id: `w-${round}-4`, tool: 'Bash', cmd: 'rm -rf build', input: { command: 'rm -rf build' } },
  { kind: 'gate-resolved', tool_use_id: `w-${round}-4`, decision: 'approve' },
];
const SAMPLE_RECORDS = Array.from({ length: SAMPLE_ROUNDS }, (_v, round) => sampleRound(round))
  .flat()
  .map((event, index) => ({ seq: index + 1, session_key: WARM_UP_ID, event }) as StreamEventRecord);

const noop = () => {};
const SAMPLE_TODOS = [
  { t: 'Вход', status: 'done' as const },
  { t: 'Тесты', status: 'run' as const },
];
// The card a sleeping session ends with, as most sessions opened from home do.
const SAMPLE_BRIEF = { todos: SAMPLE_TODOS, done: 1, current: 'Тесты', lastText: 'Готово.', canContinue: true };

function HiddenScreen() {
  const { items, stats } = new IncrementalFeed().digest(SAMPLE_RECORDS);
  return (
    <div className="screen-warm-up" aria-hidden="true">
      <div className="main">
        <SessionHeader
          row={SAMPLE_ROW}
          stats={stats}
          processCount={0}
          panelOpen={false}
          onTogglePanel={noop}
          onAutonomy={noop}
          waiting={false}
        />
        <TodoSidePanel todos={SAMPLE_TODOS} />
        <SessionEmpty plan={false} />
        <Stream
          sessionId={WARM_UP_ID}
          footer={<SleepBrief brief={SAMPLE_BRIEF} onResume={noop} />}
          events={items}
          lanes={false}
          instantUpTo={Number.MAX_SAFE_INTEGER}
          onApprove={noop}
          onDeny={noop}
          onAnswer={noop}
          diffSlot={diffSlot}
        />
        <Composer phase="exec" sessionId={WARM_UP_ID} repos={[]} blurSignal={false} autoFocus={false} onSend={() => false} />
      </div>
    </div>
  );
}

/** Draws the hidden screen once, a moment after the start, if the operator is still at home. */
export function SessionWarmUp() {
  const [stage, setStage] = useState<'waiting' | 'drawn' | 'done'>('waiting');
  const atHome = useAppStore((s) => s.view.kind === 'home');

  useEffect(() => {
    if (stage !== 'waiting') return undefined;
    const timer = setTimeout(() => setStage(useAppStore.getState().view.kind === 'home' ? 'drawn' : 'done'), WARM_UP_DELAY_MS);
    return () => clearTimeout(timer);
  }, [stage]);

  useEffect(() => {
    if (stage !== 'drawn') return undefined;
    let current = true;
    void afterPaint().then(() => {
      if (current) setStage('done');
    });
    return () => {
      current = false;
    };
  }, [stage]);

  return stage === 'drawn' && atHome ? <HiddenScreen /> : null;
}
