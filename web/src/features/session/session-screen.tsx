import { TriangleAlert } from 'lucide-react';
import { memo, useCallback, useEffect, useRef, useState, type ReactNode } from 'react';

import { isTypingTarget } from '../../app/platform';
import { api } from '../../lib/api';
import { linearUrl } from '../../lib/linear-url';
import { liveStatusWord, useAppStore } from '../../store/app-store';
import type { FeedItem, GateItem } from '../feed/feed-item';
import { formatElapsed } from '../session-table/time-format';
import { useKeyLayer } from '../shell/shell-keys-context';
import { Composer, COMPOSER_PREFIX_EVENT } from '../composer/composer';
import { Stream } from '../conversation/stream';
import { DiffView } from '../diff/diff-view';
import { BgProcessPanel } from '../session-panels/bg-process-panel';
import { SleepBrief } from '../session-panels/sleep-brief';
import { TodoSidePanel } from '../session-panels/todo-side-panel';
import { approveGate, answerGate, denyGate, resumeSession, sendMessage, stopAfterConfirm } from './session-commands';
import { SessionEmpty, SessionNotFound } from './session-empty';
import { SessionHeader } from './session-header';
import { screenKeyHandlers, type ScreenKeyAction } from './session-keys';
import { sessionState } from './session-state';
import { NO_SELECTION, selectLast, selectLastGate, selectNext, selectPrevious } from './selection';
import { useBgProcesses } from './use-bg-processes';
import { useFeedDigest } from './use-feed-digest';
import type { AutonomyMode, ImageInput } from '../../types/records';

const EMPTY_FEED: never[] = [];

// The header and the composer are drawn again only when what they show
// changes, not for every record of a streaming agent.
const StableHeader = memo(SessionHeader);
const StableComposer = memo(Composer);

export function diffSlot(item: FeedItem): ReactNode {
  if (item.kind !== 'tool' || item.diff === undefined) return null;
  return <DiffView oldText={item.diff.old} newText={item.diff.new} />;
}

function ThinkingRow({ children }: { children: ReactNode }) {
  return (
    <div className="thinking-row fade-in">
      <span className="spin" />
      {children}
    </div>
  );
}

/**
 * The run's time so far, or nothing before it is known. It alone follows the
 * store's clock, so that its tick each second draws this text and not the
 * whole screen with its stream.
 */
function RunElapsed({ id }: { id: string }) {
  const elapsed = useAppStore((s) => {
    const started = s.runStartedAt[id];
    return started === undefined ? null : formatElapsed(s.now - started);
  });
  return elapsed !== null ? ` · ${elapsed}` : null;
}

/** Qualifies for start_plan_session when opened: a plan, or a fresh free session. */
function wantsStart(row: { phase: string; session_type: string; claude_session_id: string }): boolean {
  return row.phase === 'plan' || (row.session_type === 'regular' && row.phase === 'exec' && row.claude_session_id === '');
}

export function SessionScreen({ id }: { id: string }) {
  const row = useAppStore((s) => s.rows.find((candidate) => candidate.id === id));
  if (row === undefined) return <SessionNotFound />;
  return <OpenSession id={id} />;
}

function OpenSession({ id }: { id: string }) {
  const row = useAppStore((s) => s.rows.find((candidate) => candidate.id === id));
  const live = useAppStore((s) => s.live);
  const feed = useAppStore((s) => s.feeds[id] ?? EMPTY_FEED);
  const hydratedSeq = useAppStore((s) => s.hydratedSeq[id] ?? 0);
  const historyRead = useAppStore((s) => s.hydratedSeq[id] !== undefined);
  const loadFeed = useAppStore((s) => s.loadFeed);
  const setAutonomy = useAppStore((s) => s.setAutonomy);

  const [panelOpen, setPanelOpen] = useState(false);
  const [resumeError, setResumeError] = useState<string | null>(null);
  const [selection, setSelection] = useState({ id, index: NO_SELECTION });
  const startedFor = useRef<string | null>(null);

  const phase = row?.phase;
  const repos = row?.repos ?? EMPTY_FEED;
  const { items, stats, taskTodos: fromTasks } = useFeedDigest(id, feed, repos);
  const state = sessionState({ id, row: row ?? { claude_session_id: '' }, live, items, taskTodos: fromTasks });
  const { processes, kill } = useBgProcesses(id, state.live, panelOpen);

  // Opening: the history first, then (once it is read) the agent of a plan
  // or of a fresh free session.
  useEffect(() => {
    let current = true;
    loadFeed(id)
      .catch(() => {})
      .then(() => {
        const opened = useAppStore.getState().rows.find((candidate) => candidate.id === id);
        if (!current || opened === undefined || !wantsStart(opened) || startedFor.current === id) return;
        startedFor.current = id;
        api.startPlanSession(id).catch(() => {});
      });
    return () => {
      current = false;
    };
  }, [id, phase, loadFeed]);

  const selected = selection.id === id ? selection.index : NO_SELECTION;
  const select = useCallback((index: number) => setSelection({ id, index }), [id]);
  const selectedId = items[selected]?.id ?? null;
  useEffect(() => {
    if (selectedId === null) return;
    // The first row in feed order: a gate shares its id with its tool call.
    const rows = document.querySelectorAll<HTMLElement>('[data-feed-id]');
    [...rows].find((row) => row.dataset.feedId === selectedId)?.scrollIntoView({ block: 'nearest' });
  }, [selectedId]);

  const resume = useCallback((text: string) => resumeSession(id, text, setResumeError), [id]);
  const resumeWithPrompt = () => void resume(state.continuePrompt);

  const onApprove = (item: GateItem, mode?: 'all' | 'safe') => approveGate(id, item, mode);
  const onAnswer = (item: GateItem, updatedInput: unknown) =>
    answerGate(item, updatedInput, !state.live && row?.claude_session_id ? (text) => void resume(text) : null);

  const sendNow = (text: string, repo: string | null, images: ImageInput[]) =>
    sendMessage({
      id,
      text,
      repo,
      images,
      live,
      running: state.live,
      asleep: state.asleep,
      claudeSessionId: row?.claude_session_id ?? '',
      resume,
    });

  // Stable for the memoised parts, calling the latest closures.
  const latestSend = useRef(sendNow);
  latestSend.current = sendNow;
  const onSend = useCallback(
    (text: string, repo: string | null, images: ImageInput[]) => latestSend.current(text, repo, images),
    [],
  );
  const togglePanel = useCallback(() => setPanelOpen((open) => !open), []);
  const onAutonomy = useCallback((mode: AutonomyMode) => setAutonomy(id, mode), [id, setAutonomy]);

  const toEnd = () => {
    const stream = document.querySelector<HTMLElement>('.stream');
    if (stream !== null) stream.scrollTop = stream.scrollHeight;
    select(selectLast(items.length));
  };

  const run = (action: ScreenKeyAction) => {
    const gate = state.firstGate;
    switch (action) {
      case 'toEnd':
        return toEnd();
      case 'togglePanel':
        return setPanelOpen((open) => !open);
      case 'confirmStop':
        return stopAfterConfirm(id);
      case 'approvePlanAll':
      case 'approvePlanSafe':
        if (gate !== null) approveGate(id, gate, action === 'approvePlanAll' ? 'all' : 'safe');
        return;
      case 'approveGate':
        if (gate !== null) approveGate(id, gate);
        return;
      case 'denyPlan':
      case 'denyGate':
        if (gate !== null) denyGate(gate);
        return;
      case 'continue':
        return resumeWithPrompt();
      case 'openLinear': {
        const url = linearUrl(row?.key);
        if (url !== null) api.openExternal(url).catch(() => {});
        return;
      }
      case 'next':
        return select(selectNext(selected, items.length));
      case 'previous':
        return select(selectPrevious(selected, items.length));
      case 'lastGate':
        return select(selectLastGate(items));
      case 'mentionPrefix':
        window.dispatchEvent(new CustomEvent(COMPOSER_PREFIX_EVENT, { detail: '@' }));
        return;
    }
  };
  useKeyLayer(
    'screen',
    screenKeyHandlers(
      () => ({ firstGateTool: state.firstGate?.tool ?? null, canContinue: state.brief?.canContinue === true }),
      run,
    ),
  );

  const focusContinue = useCallback((button: HTMLButtonElement | null) => {
    if (button !== null && !isTypingTarget(document.activeElement)) button.focus();
  }, []);

  if (row === undefined) return null;

  const brief = state.brief;
  let footer: ReactNode = null;
  if (brief !== null) {
    footer = <SleepBrief brief={brief} resumeErr={resumeError} onResume={resumeWithPrompt} btnRef={focusContinue} />;
  } else if (state.working) {
    footer = (
      <ThinkingRow>
        {' claude работает'}
        <RunElapsed id={id} />…
      </ThinkingRow>
    );
  }
  const watchdog = state.liveEntry?.status_word === 'paused' ? state.liveEntry.watchdog : '';

  return (
    <div className="main" data-session-id={id}>
      <StableHeader
        row={row}
        stats={stats}
        processCount={processes.length}
        panelOpen={panelOpen}
        onTogglePanel={togglePanel}
        onAutonomy={onAutonomy}
        waiting={state.pendingGate || liveStatusWord(row, live) === 'waiting_approval'}
      />
      {watchdog ? (
        <div className="sv-err">
          <TriangleAlert size={14} />
          {watchdog}
        </div>
      ) : null}
      {state.todos !== null ? <TodoSidePanel todos={state.todos} /> : null}
        {panelOpen ? <BgProcessPanel procs={processes} onKill={kill} onClose={() => setPanelOpen(false)} /> : null}
        {items.length > 0 ? (
          <Stream
            sessionId={id}
            events={items}
            lanes={row.repos.length > 1}
            instantUpTo={hydratedSeq}
            selectedId={selectedId}
            footer={footer}
            onApprove={onApprove}
            onDeny={denyGate}
            onAnswer={onAnswer}
            diffSlot={diffSlot}
          />
        ) : state.working ? (
          <div className="stream-wait">
            <ThinkingRow> claude стартует и думает — первое событие может занять до полуминуты…</ThinkingRow>
          </div>
        ) : (
          <SessionEmpty plan={row.phase === 'plan'} />
        )}
      <StableComposer
        phase={row.phase}
        sessionId={id}
        repos={row.repos}
        blurSignal={state.pendingGate}
        // Only once the history is read is it known whether the session
        // sleeps: until then the continue button may still come and take
        // the focus.
        autoFocus={historyRead && !(state.asleep && brief?.canContinue === true)}
        onSend={onSend}
      />
    </div>
  );
}
