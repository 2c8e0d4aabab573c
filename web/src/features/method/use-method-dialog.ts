// The state and actions of one method dialog: start, the intake of the
// session's reports, the session-end texts, Apply and the way back.

import { useCallback, useEffect, useRef, useState } from 'react';

import { api } from '../../lib/api';
import { failureText } from '../../lib/bridge';
import { useAppStore } from '../../store/app-store';
import type { StreamEventRecord } from '../../types/records';
import { cascadeStarts } from '../schedule/cascade-starts';
import { applyDraftMessage, applyScheduleMessage, applyTriageMessage } from './apply-messages';
import { markCreated } from './created-marks';
import { initialDialogState, type DialogState } from './dialog-state';
import { isApplyStage, reviewStageOf, type ApplyStage } from './method-stage';
import { takeReports } from './report-intake';
import type { MethodDraft, ScheduleDraft, TriageRow } from './reports';
import { hasEnded, sessionEndText } from './session-end';
import { useMethodSession } from './use-method-session';

export const TRIAGE_TARGET = 'очередь Triage';

const NO_FEED: readonly StreamEventRecord[] = [];

/** The Apply text of the stage's record; null without the record. */
function applyText(state: DialogState, stage: ApplyStage): string | null {
  if (stage === 'draft') {
    return state.draft === null ? null : applyDraftMessage(markCreated(state.draft, state.createdKeys));
  }
  if (stage === 'schedule') return state.schedule === null ? null : applyScheduleMessage(state.schedule);
  return state.rows === null ? null : applyTriageMessage(state.rows);
}

export function useMethodDialog(method: string, seed?: string) {
  const [state, setState] = useState<DialogState>(() => initialDialogState(method, seed));
  const feed = useAppStore((s) => (state.key === null ? NO_FEED : (s.feeds[state.key] ?? NO_FEED)));
  const statusWord = useAppStore((s) =>
    state.key === null || !Array.isArray(s.live?.sessions)
      ? undefined
      : s.live.sessions.find((session) => session.key === state.key)?.status_word,
  );

  const start = useMethodSession({
    onStarted: (key) => setState((s) => ({ ...s, key, stage: 'drafting' })),
    onFailed: (error) => setState((s) => ({ ...s, error })),
  });

  const begin = useCallback(() => {
    if (state.target.trim() === '') return;
    setState((s) => ({ ...s, error: null }));
    start({ method, target: state.target, repo: state.repo });
  }, [method, start, state.target, state.repo]);

  // Triage reads the whole queue: it starts by itself, once, StrictMode or not.
  const autoStarted = useRef(false);
  useEffect(() => {
    if (method !== 'triage' || autoStarted.current) return;
    autoStarted.current = true;
    setState((s) => ({ ...s, stage: 'drafting' }));
    start({ method, target: TRIAGE_TARGET, repo: '' });
  }, [method, start]);

  useEffect(() => {
    setState((s) => takeReports(s, feed, cascadeStarts));
  }, [feed]);

  useEffect(() => {
    setState((s) => {
      const error = sessionEndText(statusWord, s.stage);
      return error === null || error === s.error ? s : { ...s, error };
    });
  }, [statusWord, state.key, state.stage]);

  const apply = useCallback(() => {
    const from = state.stage;
    if (state.key === null || !isApplyStage(from) || hasEnded(statusWord)) return;
    const text = applyText(state, from);
    if (text === null) return;
    setState((s) => ({ ...s, error: null, stage: 'applying' }));
    api.sendInput(state.key, text, []).catch((failure: unknown) => {
      setState((s) => (s.stage === 'applying' ? { ...s, error: failureText(failure), stage: from } : s));
    });
  }, [state, statusWord]);

  const backToReview = useCallback(() => setState((s) => ({ ...s, stage: reviewStageOf(s.method) })), []);

  return {
    state,
    feed,
    /** The session has ended: nothing can be applied any more. */
    ended: state.key !== null && hasEnded(statusWord),
    begin,
    apply,
    backToReview,
    setError: (error: string) => setState((s) => ({ ...s, error })),
    setTarget: (target: string) => setState((s) => ({ ...s, target })),
    setRepo: (repo: string) => setState((s) => ({ ...s, repo })),
    editDraft: (edit: (draft: MethodDraft) => MethodDraft) =>
      setState((s) => (s.draft === null ? s : { ...s, draft: edit(s.draft) })),
    editRows: (edit: (rows: TriageRow[]) => TriageRow[]) =>
      setState((s) => (s.rows === null ? s : { ...s, rows: edit(s.rows) })),
    setSchedule: (schedule: ScheduleDraft) => setState((s) => ({ ...s, schedule })),
  };
}

export type MethodDialog = ReturnType<typeof useMethodDialog>;
