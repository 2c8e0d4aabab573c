import { describe, expect, it } from 'vitest';

import type { FeedItem, PlanTodo } from '../feed/feed-item';
import { liveSession, snapshotOf } from '../../testing/session-rows';
import type { LiveSession } from '../../types/records';
import { CONTINUE_PLAN_PROMPT, CONTINUE_REASK_PROMPT, sessionState } from './session-state';

const prose = (id: string, who: 'agent' | 'user', text: string): FeedItem => ({ kind: 'prose', id, seq: 1, who, text });
const gate = (id: string, tool: string, resolved?: 'approve' | 'deny'): FeedItem =>
  resolved === undefined
    ? { kind: 'gate', id, seq: 2, tool, cmd: '', input: {} }
    : { kind: 'gate', id, seq: 2, tool, cmd: '', input: {}, resolved };
const plan = (todos: PlanTodo[]): FeedItem => ({ kind: 'plan', id: 'p', seq: 3, title: 'План', todos });

const derive = (sessions: LiveSession[], items: FeedItem[], claude = 'c-1', tasks: PlanTodo[] | null = null) =>
  sessionState({ id: 's-1', row: { claude_session_id: claude }, live: snapshotOf(sessions), items, taskTodos: tasks });

describe('sessionState', () => {
  const talk = [prose('1', 'user', 'привет'), prose('2', 'agent', 'готово')];
  it.each([
    { name: 'executing, no gate', sessions: [liveSession('s-1')], items: talk, live: true, working: true, asleep: false },
    { name: 'queued', sessions: [liveSession('s-1', { status_word: 'queued' })], items: [], live: true, working: false, asleep: false },
    { name: 'executing at a gate', sessions: [liveSession('s-1')], items: [...talk, gate('g', 'Bash')], live: true, working: false, asleep: false },
    { name: 'completed with history', sessions: [liveSession('s-1', { status_word: 'completed' })], items: talk, live: false, working: false, asleep: true },
    { name: 'paused with history', sessions: [liveSession('s-1', { status_word: 'paused' })], items: talk, live: false, working: false, asleep: true },
    { name: 'not in the snapshot', sessions: [], items: talk, live: false, working: false, asleep: true },
    { name: 'only a sub-session runs', sessions: [liveSession('s-1:web')], items: talk, live: false, working: false, asleep: true },
    { name: 'a longer key is no entry', sessions: [liveSession('s-10')], items: talk, live: false, working: false, asleep: true },
    { name: 'no history', sessions: [], items: [], live: false, working: false, asleep: false },
  ])('$name', ({ sessions, items, live, working, asleep }) => {
    expect(derive(sessions, items)).toMatchObject({ live, working, asleep });
  });

  it('is never asleep without an agent session id', () => {
    expect(derive([], talk, '')).toMatchObject({ asleep: false, brief: null });
  });

  it('finds the first undecided gate in feed order', () => {
    const state = derive([liveSession('s-1')], [gate('a', 'Bash', 'approve'), gate('b', 'ExitPlanMode'), gate('c', 'Bash')]);
    expect(state.pendingGate).toBe(true);
    expect(state.firstGate?.id).toBe('b');
    expect(derive([], [gate('a', 'Bash', 'deny')])).toMatchObject({ pendingGate: false, firstGate: null });
  });

  const todo = (t: string, status: PlanTodo['status']): PlanTodo => ({ t, status });
  it.each([
    {
      name: 'task todos win over the plan',
      tasks: [todo('A', 'done'), todo('B', 'run'), todo('C', 'todo')],
      items: [plan([todo('P', 'todo')]), prose('9', 'agent', 'итог')],
      todos: ['A', 'B', 'C'],
      brief: { done: 1, current: 'B', lastText: 'итог', canContinue: true },
      prompt: CONTINUE_PLAN_PROMPT,
    },
    {
      name: 'the newest plan without tasks',
      tasks: null,
      items: [plan([todo('old', 'todo')]), { ...plan([todo('new', 'done')]), id: 'p2' }, prose('9', 'user', 'я')],
      todos: ['new'],
      brief: { done: 1, current: null, lastText: null, canContinue: false },
      prompt: CONTINUE_PLAN_PROMPT,
    },
    {
      name: 'an empty plan is a list, and it is done',
      tasks: null,
      items: [plan([]), prose('9', 'agent', 'всё')],
      todos: [],
      brief: { done: 0, current: null, lastText: 'всё', canContinue: false },
      prompt: CONTINUE_PLAN_PROMPT,
    },
    {
      name: 'no list at all can always go on, with the re-ask prompt',
      tasks: null,
      items: [prose('9', 'agent', 'жду')],
      todos: null,
      brief: { done: 0, current: null, lastText: 'жду', canContinue: true },
      prompt: CONTINUE_REASK_PROMPT,
    },
  ])('brief: $name', ({ tasks, items, todos, brief, prompt }) => {
    const state = derive([], items, 'c-1', tasks);
    expect(state.todos?.map((t) => t.t) ?? null).toEqual(todos);
    expect(state.brief).toMatchObject(brief);
    expect(state.continuePrompt).toBe(prompt);
  });

  it('has no brief while live', () => {
    expect(derive([liveSession('s-1', { status_word: 'ready_for_input' })], talk).brief).toBeNull();
  });
});
