import { describe, expect, it, vi } from 'vitest';

import { liveSession, snapshotOf } from '../../testing/session-rows';
import { store, useStoreHarness } from '../../testing/store-harness';
import type { LiveSession } from '../../types/records';
import type { FeedItem } from '../feed/feed-item';
import { messageRoute, NOT_RESUMABLE_REASON, repoNotLiveReason, type MessageRoute } from './message-route';
import { sendMessage } from './session-commands';
import { sessionState } from './session-state';

const ITEMS: FeedItem[] = [{ kind: 'prose', id: '1', seq: 1, who: 'agent', text: 'готово' }];

interface RouteCase {
  claude?: string;
  items?: FeedItem[];
  repo?: string | null;
}

/** The route as the screen computes it, from the snapshot, the row and the feed. */
function routeFor(sessions: LiveSession[], { claude = 'c-1', items = ITEMS, repo = null }: RouteCase = {}) {
  const live = snapshotOf(sessions);
  const state = sessionState({ id: 's-1', row: { claude_session_id: claude }, live, items, taskTodos: null });
  return {
    id: 's-1',
    repo,
    live,
    running: state.live,
    asleep: state.asleep,
    claudeSessionId: claude,
  };
}

describe('where a message goes', () => {
  it.each<[string, ReturnType<typeof routeFor>, MessageRoute]>([
    ['a live session', routeFor([liveSession('s-1', { status_word: 'ready_for_input' })]), { kind: 'send', sessionKey: 's-1' }],
    ['a queued session: the engine writes it after the spawn', routeFor([liveSession('s-1', { status_word: 'queued' })], { claude: '' }), { kind: 'send', sessionKey: 's-1' }],
    ['a session waiting at a gate', routeFor([liveSession('s-1', { status_word: 'waiting_approval' })]), { kind: 'send', sessionKey: 's-1' }],
    ['a sleeping session', routeFor([liveSession('s-1', { status_word: 'completed' })]), { kind: 'resume' }],
    ['a sleeping session ignores the repository', routeFor([], { repo: 'web' }), { kind: 'resume' }],
    ['an agent session id without events yet', routeFor([], { items: [] }), { kind: 'resume' }],
    ['no agent and nothing to resume', routeFor([liveSession('s-1', { status_word: 'paused' })], { claude: '' }), { kind: 'refuse', reason: NOT_RESUMABLE_REASON }],
    ['a draft never started', routeFor([], { claude: '', items: [] }), { kind: 'refuse', reason: NOT_RESUMABLE_REASON }],
    ['a running repository', routeFor([liveSession('s-1'), liveSession('s-1:web')], { repo: 'web' }), { kind: 'send', sessionKey: 's-1:web' }],
    ['a stopped repository of a live session', routeFor([liveSession('s-1'), liveSession('s-1:web', { status_word: 'completed' })], { repo: 'web' }), { kind: 'refuse', reason: repoNotLiveReason('web') }],
    ['a repository that never ran', routeFor([liveSession('s-1')], { repo: 'api' }), { kind: 'refuse', reason: repoNotLiveReason('api') }],
    ['only sub-sessions run, no history', routeFor([liveSession('s-1:web')], { claude: '', items: [] }), { kind: 'send', sessionKey: 's-1' }],
    ['only sub-sessions run, addressed to one', routeFor([liveSession('s-1:web')], { claude: '', items: [], repo: 'web' }), { kind: 'send', sessionKey: 's-1:web' }],
    ['only other sub-sessions run', routeFor([liveSession('s-1:web')], { claude: '', items: [], repo: 'api' }), { kind: 'refuse', reason: repoNotLiveReason('api') }],
  ])('%s', (_name, input, route) => {
    expect(messageRoute(input)).toEqual(route);
  });
});

describe('sendMessage', () => {
  const backend = useStoreHarness();
  const image = { media_type: 'image/png', data: 'iVBOR' };

  it('sends text and images to the live agent', async () => {
    backend().answer('send_input', null);
    const resume = vi.fn();
    const sent = await sendMessage({ ...routeFor([liveSession('s-1')], { repo: null }), text: 'дальше', images: [image], resume });
    expect(sent).toBe(true);
    expect(backend().callsOf('send_input')).toEqual([{ cmd: 'send_input', args: { sessionKey: 's-1', text: 'дальше', images: [image] } }]);
    expect(resume).not.toHaveBeenCalled();
  });

  it('refuses a message no agent would get, with a toast, and keeps it', async () => {
    const resume = vi.fn();
    const cases = [
      routeFor([], { claude: '', items: [] }),
      routeFor([liveSession('s-1')], { repo: 'web' }),
    ];
    for (const input of cases) {
      expect(await sendMessage({ ...input, text: 'сделай', images: [], resume })).toBe(false);
    }
    expect(backend().callsOf('send_input')).toEqual([]);
    expect(resume).not.toHaveBeenCalled();
    expect(store().toasts.map((t) => [t.title, t.body])).toEqual([
      ['Не отправлено', NOT_RESUMABLE_REASON],
      ['Не отправлено', 'репозиторий web этой сессии не запущен — сообщение осталось в поле'],
    ]);
  });

  it('resumes a sleeping session with the text alone, and says the images stay behind', async () => {
    const resume = vi.fn(async () => null);
    const sent = await sendMessage({ ...routeFor([]), text: '', images: [image], resume });
    expect(sent).toBe(true);
    expect(resume).toHaveBeenCalledWith('');
    expect(store().toasts.map((t) => [t.title, t.body])).toEqual([['Картинка', 'сначала оживи сессию — потом вставляй картинку']]);
  });

  it('keeps the text when the resume fails; without a brief a toast says why', async () => {
    const resume = vi.fn(async () => 'resume: у сессии нет сохранённого claude session_id');
    expect(await sendMessage({ ...routeFor([]), text: 'а', images: [], resume })).toBe(false);
    expect(store().toasts).toEqual([]);
    expect(await sendMessage({ ...routeFor([], { items: [] }), text: 'б', images: [], resume })).toBe(false);
    expect(store().toasts.map((t) => t.body)).toEqual(['resume: у сессии нет сохранённого claude session_id']);
  });

  it('keeps the text when send_input fails', async () => {
    backend().fail('send_input', 'channel closed');
    expect(await sendMessage({ ...routeFor([liveSession('s-1')]), text: 'а', images: [], resume: vi.fn() })).toBe(false);
  });
});
