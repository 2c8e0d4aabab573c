import { describe, expect, it } from 'vitest';

import {
  assistant,
  gate,
  records,
  resolved,
  text,
  thinking,
  toolResult,
  toolUse,
  user,
} from '../../testing/stream-records';
import type { StreamEventRecord } from '../../types/records';
import { buildFeed } from './build-feed';
import { dominantIssueKey } from './dominant-issue-key';
import type { FeedItem } from './feed-item';
import { formatTokens, sessionStats } from './session-stats';
import { taskTodos } from './task-todos';

const prose = (seqAndBlock: string, who: 'agent' | 'user', value: string): FeedItem => ({
  kind: 'prose',
  id: seqAndBlock,
  seq: Number(seqAndBlock.split('-')[0]),
  who,
  text: value,
});

const agentSays = (...texts: string[]) => buildFeed(records(...texts.map((t) => assistant(text(t)))));

const taskCreate = (id: string, subject: string) => assistant(toolUse(id, 'TaskCreate', { subject }));
const taskUpdate = (input: object) => assistant(toolUse('tu-up', 'TaskUpdate', input));

// The behaviours the conversation relies on, one row each: what is run, and
// exactly what it gives (toStrictEqual, so a field that must be absent is checked too).
const edgeCases: [string, () => unknown, unknown][] = [
  [
    'two gates with one tool use id give one item, made from the first; its decision marks it',
    () =>
      buildFeed(
        records(
          gate('tu-1', 'Bash', { command: 'rm -rf build' }, 'rm -rf build'),
          gate('tu-1', 'Write', { file_path: '/x' }, 'write /x'),
          resolved('tu-1', 'deny', 'не трогай build'),
        ),
      ),
    [
      {
        kind: 'gate',
        id: 'tu-1',
        seq: 1,
        tool: 'Bash',
        cmd: 'rm -rf build',
        input: { command: 'rm -rf build' },
        resolved: 'deny',
        note: 'не трогай build',
      },
    ],
  ],
  [
    'thinking, a text of spaces and a tool use: think "-0", no prose, the tool under its own id',
    () =>
      buildFeed(
        records(assistant(thinking('план'), text('   '), toolUse('toolu_7', 'Bash', { command: 'ls' }))),
      ),
    [
      { kind: 'think', id: '1-0', seq: 1, text: 'план' },
      { kind: 'tool', id: 'toolu_7', seq: 1, name: 'Bash', arg: 'ls', status: 'running' },
    ],
  ],
  [
    'an AskUserQuestion tool use makes no item; its gate is the only trace',
    () =>
      buildFeed(
        records(
          assistant(toolUse('tu-q', 'AskUserQuestion', { questions: [] })),
          gate('tu-q', 'AskUserQuestion', { questions: [] }),
        ),
      ).map((item) => [item.kind, item.id]),
    [['gate', 'tu-q']],
  ],
  [
    'a gate and the tool, plan or plan-doc item of its tool use share the id',
    () =>
      buildFeed(
        records(
          gate('tu-a', 'Bash', {}),
          assistant(toolUse('tu-a', 'Bash', { command: 'make' })),
          gate('tu-b', 'TodoWrite', {}),
          assistant(toolUse('tu-b', 'TodoWrite', { todos: [] })),
          gate('tu-c', 'ExitPlanMode', {}),
          assistant(toolUse('tu-c', 'ExitPlanMode', { plan: '# План' })),
        ),
      ).map((item) => `${item.kind}:${item.id}`),
    ['gate:tu-a', 'tool:tu-a', 'gate:tu-b', 'plan:tu-b', 'gate:tu-c', 'plan-doc:tu-c'],
  ],
  [
    'an Edit keeps no result body and shows its diff; one with empty old and new texts takes the body',
    () =>
      buildFeed(
        records(
          assistant(
            toolUse('e-1', 'Edit', { file_path: '/a.ts', old_string: 'a', new_string: 'b' }),
            toolUse('e-2', 'Edit', { file_path: '/b.ts', old_string: '', new_string: '' }),
          ),
          user(toolResult('e-1', 'The file /a.ts has been updated.'), toolResult('e-2', 'nothing to do')),
        ),
      ),
    [
      {
        kind: 'tool',
        id: 'e-1',
        seq: 1,
        name: 'Edit',
        arg: '/a.ts',
        status: 'ok',
        diff: { file: '/a.ts', old: 'a', new: 'b' },
      },
      { kind: 'tool', id: 'e-2', seq: 1, name: 'Edit', arg: '/b.ts', status: 'ok', body: 'nothing to do' },
    ],
  ],
  [
    'a result whose is_error is missing, false or not exactly true is "ok"; true is "error"',
    () =>
      buildFeed(
        records(
          assistant(...['r1', 'r2', 'r3', 'r4'].map((id) => toolUse(id, 'Bash', { command: id }))),
          user(
            toolResult('r1', 'a'),
            toolResult('r2', 'b', false),
            toolResult('r3', 'c', 'true'),
            toolResult('r4', 'd', true),
          ),
        ),
      ).map((item) => item.kind === 'tool' && item.status),
    ['ok', 'ok', 'ok', 'error'],
  ],
  [
    'TodoWrite without a todos list and ExitPlanMode with a non-object input are plain tools; a blank plan makes nothing',
    () =>
      buildFeed(
        records(
          assistant(
            toolUse('t-1', 'TodoWrite', { todos: 'none' }),
            toolUse('t-2', 'ExitPlanMode', 'план'),
            toolUse('t-3', 'ExitPlanMode', ['план']),
            toolUse('t-4', 'ExitPlanMode', { plan: ' \n\t' }),
          ),
        ),
      ).map((item) => `${item.kind}:${item.id}`),
    ['tool:t-1', 'tool:t-2', 'tool:t-3'],
  ],
  [
    'a Write of a Markdown file right inside plans/ is a plan-doc; a subfolder or no slash before plans is a tool',
    () =>
      buildFeed(
        records(
          assistant(
            toolUse('w-1', 'Write', { file_path: '/repo/plans/fix.md', content: '# Фикс' }),
            toolUse('w-2', 'Write', { file_path: '/repo/plans/old/fix.md', content: '# Фикс' }),
            toolUse('w-3', 'Write', { file_path: 'plans/fix.md', content: '# Фикс' }),
            toolUse('w-4', 'Edit', { file_path: '/r/plans/a.md', old_string: 'x', new_string: '## Шаг 2' }),
            toolUse('w-5', 'Write', { file_path: '/r/plans/a.MD', content: '# Фикс' }),
          ),
        ),
      ).map((item) => (item.kind === 'plan-doc' ? `${item.title}: ${item.text}` : `${item.kind}:${item.id}`)),
    ['План (plan-файл): # Фикс', 'tool:w-2', 'tool:w-3', 'План (plan-файл): ## Шаг 2', 'tool:w-5'],
  ],
  ['dominantIssueKey on counts 3 and 1 gives the first key', () => dominantIssueKey(agentSays('DRAVO-1 DRAVO-2 DRAVO-1', 'DRAVO-1')), 'DRAVO-1'],
  ['dominantIssueKey on counts 3 and 2 gives null', () => dominantIssueKey(agentSays('DRAVO-1 DRAVO-2 DRAVO-1 DRAVO-2 DRAVO-1')), null],
  ['dominantIssueKey on counts 2 and 2 gives null', () => dominantIssueKey(agentSays('DRAVO-2 DRAVO-1', 'DRAVO-1 DRAVO-2')), null],
  ['dominantIssueKey of one key met once gives it', () => dominantIssueKey(agentSays('fixes xDRAVO-42y')), 'DRAVO-42'],
  [
    'a TaskUpdate before the result that numbers its task finds nothing and is skipped',
    () =>
      taskTodos(
        records(
          taskCreate('c-1', 'Собрать'),
          taskUpdate({ taskId: '1', status: 'completed' }),
          user(toolResult('c-1', 'Task #1 created successfully')),
        ),
      ),
    [{ t: 'Собрать', status: 'todo' }],
  ],
  [
    'a TaskCreate result without "#" and digits leaves the entry under its temporary key',
    () =>
      taskTodos(
        records(
          taskCreate('c-1', 'Собрать'),
          user(toolResult('c-1', 'created')),
          taskUpdate({ taskId: 'tmp-0', status: 'in_progress', subject: 'Собрать всё' }),
        ),
      ),
    [{ t: 'Собрать всё', status: 'run' }],
  ],
  [
    'an update with status "deleted" removes the entry for good',
    () =>
      taskTodos(
        records(
          taskCreate('c-1', 'A'),
          taskCreate('c-2', 'B'),
          user(toolResult('c-1', [{ type: 'text', text: 'Task #7 created' }]), toolResult('c-2', '#8')),
          taskUpdate({ taskId: '7', status: 'deleted' }),
          taskUpdate({ taskId: '7', status: 'completed' }),
          taskUpdate({ taskId: '8', status: 'completed' }),
        ),
      ),
    [{ t: 'B', status: 'done' }],
  ],
  ['taskTodos without task calls is null', () => taskTodos(records(assistant(text('hi')))), null],
  ['formatTokens 999.6 gives 1000', () => formatTokens(999.6), '1000'],
  ['formatTokens 99960 gives 100k', () => formatTokens(99960), '100k'],
  [
    'formatTokens from 999.5 thousand to just under a million gives 1000k',
    () => [999500, 999999, 999999.9].map(formatTokens),
    ['1000k', '1000k', '1000k'],
  ],
  [
    'sessionStats with no model assumes the window 1000000',
    () => sessionStats(records(assistant(text('a')))),
    { model: null, contextWindow: 1000000 },
  ],
  [
    'an assistant message whose usage sums to 0 keeps the earlier context value',
    () =>
      sessionStats(
        records(
          { kind: 'init', session_id: 'c', raw: { model: 'claude-haiku-4-5' } },
          { kind: 'assistant', message: { usage: { input_tokens: 10, cache_read_input_tokens: 5 } } },
          { kind: 'assistant', message: { usage: { input_tokens: 0, output_tokens: 900 } } },
        ),
      ),
    { model: 'claude-haiku-4-5', contextTokens: 15, contextWindow: 200000 },
  ],
];

describe('feed model', () => {
  it.each(edgeCases)('%s', (_name, run, expected) => {
    expect(run()).toStrictEqual(expected);
  });
});

// The agent's messages are read tolerantly: whatever shape a member has, the
// feed skips what it cannot read and keeps the rest.
const malformed: [string, unknown[], string[]][] = [
  ['a null event', [null, assistant(text('ok'))], ['prose:2-0']],
  ['an event that is a text', ['{"kind":"wave"}', { kind: 'wave', text: 7 }], ['wave:2']],
  ['an unknown kind', [{ kind: 'linear-schedule', schedule: {} }, { kind: 'rate-limit' }, { kind: 3 }], []],
  ['content that is not a list', [{ kind: 'assistant', message: { content: 'hi' } }, { kind: 'user', message: null }], []],
  [
    'blocks that are not objects or of unknown types, still numbered',
    [assistant(null, 'text', 7, { type: 'server_tool_use' }, { type: 'redacted_thinking' }, text('после'))],
    ['prose:1-5'],
  ],
  [
    'members of the wrong type',
    [
      assistant(
        { type: 'text', text: 42 },
        { type: 'thinking', thinking: ['x'] },
        { type: 'tool_use', id: 9, name: { n: 1 }, input: null },
        { type: 'image', source: 'base64' },
      ),
    ],
    ['think:1-1', 'tool:1-2'],
  ],
  [
    'a todos list holding entries that are not objects',
    [assistant(toolUse('p', 'TodoWrite', { todos: [null, 'сделать', 3, { content: 'Шаг' }] }))],
    ['plan:p'],
  ],
  [
    'results and decisions for ids never seen',
    [user(toolResult('nope', 'x'), { type: 'tool_result' }), resolved('nope', 'approve'), { kind: 'gate-resolved' }],
    [],
  ],
];

describe('buildFeed on malformed records', () => {
  it.each(malformed)('skips %s', (_name, events, expected) => {
    const items = buildFeed(records(...events));
    expect(items.map((item) => `${item.kind}:${item.id}`)).toEqual(expected);
  });

  it('reads a wrong-typed todo as an empty todo and a wrong-typed name as "tool"', () => {
    const items = buildFeed(
      records(
        assistant(toolUse('p', 'TodoWrite', { todos: [null, { content: 5, status: 'completed' }] })),
        assistant({ type: 'tool_use', id: 't', name: 7, input: { command: 1 } }),
      ),
    );
    expect(items).toStrictEqual([
      { kind: 'plan', id: 'p', seq: 1, title: 'План', todos: [{ t: '', status: 'done' }] },
      { kind: 'tool', id: 't', seq: 2, name: 'tool', arg: '{"command":1}', status: 'running' },
    ]);
  });
});

describe('buildFeed', () => {
  it('gives every kind of item its fields, with the repository of its lane', () => {
    const lane = (key: string) => (key.includes(':') ? key.slice(key.lastIndexOf(':') + 1) : undefined);
    const stored: StreamEventRecord[] = [
      { seq: 3, session_key: 's-1', event: { kind: 'wave', text: 'Волна 1' } },
      { seq: 4, session_key: 's-1:web', event: { kind: 'done-mark' } },
      { seq: 5, session_key: 's-1:web', event: { kind: 'done-mark', text: 'готово' } as never },
      { seq: 6, session_key: 's-1:web', event: user(text('сделай'), { type: 'image', source: { type: 'url', url: 'https://x/i.png' } }) as never },
      {
        seq: 7,
        session_key: 's-1:api',
        event: assistant(
          toolUse('td', 'TodoWrite', {
            todos: [
              { content: 'Поднять схему (api)', status: 'completed' },
              { content: 'Экран (web-app)  ', status: 'in_progress' },
              { content: 'Два (a) и (b)', status: 'pending' },
              { content: 'Строка\nвторая (web)' },
              { content: 'Перенос \n(web)' },
              { content: 'Не имя (-web)' },
            ],
          }),
          { type: 'image', source: { type: 'base64', data: 'AAAA' } },
        ) as never,
      },
    ];
    expect(buildFeed(stored, lane)).toStrictEqual([
      { kind: 'wave', id: '3', seq: 3, text: 'Волна 1' },
      { kind: 'done-mark', id: '4', seq: 4 },
      { kind: 'done-mark', id: '5', seq: 5, text: 'готово' },
      { kind: 'prose', id: '6-u0', seq: 6, repo: 'web', who: 'user', text: 'сделай' },
      { kind: 'image', id: '6-u1', seq: 6, repo: 'web', who: 'user', url: 'https://x/i.png' },
      {
        kind: 'plan',
        id: 'td',
        seq: 7,
        repo: 'api',
        title: 'План',
        todos: [
          { t: 'Поднять схему', status: 'done', repo: 'api' },
          { t: 'Экран', status: 'run', repo: 'web-app' },
          { t: 'Два (a) и', status: 'todo', repo: 'b' },
          { t: 'Строка\nвторая (web)', status: 'todo' },
          { t: 'Перенос', status: 'todo', repo: 'web' },
          { t: 'Не имя (-web)', status: 'todo' },
        ],
      },
      { kind: 'image', id: '7-1', seq: 7, repo: 'api', who: 'agent', url: 'data:image/png;base64,AAAA' },
    ]);
  });

  it('a later decision overwrites resolved; its note changes only with a non-empty message', () => {
    const items = buildFeed(
      records(gate('g', 'Bash', {}), resolved('g', 'deny', 'нет'), resolved('g', 'approve', ''), { kind: 'gate' }),
    );
    expect(items).toStrictEqual([
      { kind: 'gate', id: 'g', seq: 1, tool: 'Bash', cmd: '', input: {}, resolved: 'approve', note: 'нет' },
      { kind: 'gate', id: '4', seq: 4, tool: 'tool', cmd: '', input: undefined },
    ]);
  });

  it('a result keeps an earlier body when empty, and changes nothing on a plan item', () => {
    const items = buildFeed(
      records(
        assistant(toolUse('b', 'Bash', { command: 'make' }), toolUse('p', 'TodoWrite', { todos: [] })),
        user(toolResult('b', [{ type: 'text', text: 'ok' }, { type: 'text', text: '' }, { type: 'image' }, { type: 'text', text: 'done' }])),
        user(toolResult('b', '', true), toolResult('p', 'Todos updated')),
      ),
    );
    expect(items).toStrictEqual([
      { kind: 'tool', id: 'b', seq: 1, name: 'Bash', arg: 'make', status: 'error', body: 'ok\ndone' },
      { kind: 'plan', id: 'p', seq: 1, title: 'План', todos: [] },
    ]);
  });

  it('an unnamed tool use without id is "tool" under its block id; prose is kept untrimmed', () => {
    const items = buildFeed(records(assistant(text('  привет\n'), { type: 'tool_use', input: {} })));
    expect(items).toStrictEqual([
      prose('1-0', 'agent', '  привет\n'),
      { kind: 'tool', id: '1-1', seq: 1, name: 'tool', arg: '{}', status: 'running' },
    ]);
  });
});

describe('dominantIssueKey', () => {
  it('counts agent prose and plan documents only, equal counts in first-met order', () => {
    const items = buildFeed(
      records(
        user(text('DRAVO-9 DRAVO-9 DRAVO-9')),
        gate('g', 'Bash', { command: 'DRAVO-9' }),
        assistant(toolUse('x', 'ExitPlanMode', { plan: 'DRAVO-5 и DRAVO-5' }), text('dravo-5 DRAVO-')),
      ),
    );
    expect(dominantIssueKey(items)).toBe('DRAVO-5');
    expect(dominantIssueKey([])).toBeNull();
  });
});
