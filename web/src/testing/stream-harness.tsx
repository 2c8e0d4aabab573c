// Builders of feed items and a rendered Stream for the conversation tests.

import { beforeEach, vi, type Mock } from 'vitest';

import { renderWithUser } from './home-harness';
import { useAppStore } from '../store/app-store';
import type { FeedItem, GateItem } from '../features/feed/feed-item';
import { forgetSeenForTests } from '../features/conversation/seen-set';
import { Stream, type StreamProps } from '../features/conversation/stream';

export const tool = (seq: number, extra: Partial<Extract<FeedItem, { kind: 'tool' }>> = {}): FeedItem => ({
  kind: 'tool',
  id: `tool-${seq}`,
  seq,
  name: 'Bash',
  arg: `step ${seq}`,
  status: 'ok',
  ...extra,
});
export const think = (seq: number, text = 'думаю'): FeedItem => ({ kind: 'think', id: `think-${seq}`, seq, text });
export const prose = (seq: number, who: 'agent' | 'user', text: string): FeedItem => ({
  kind: 'prose',
  id: `prose-${seq}`,
  seq,
  who,
  text,
});
export const gate = (seq: number, extra: Partial<GateItem> = {}): GateItem => ({
  kind: 'gate',
  id: `gate-${seq}`,
  seq,
  tool: 'Bash',
  cmd: 'rm -rf build',
  input: {},
  ...extra,
});

export interface StreamCalls {
  onApprove: Mock<StreamProps['onApprove']>;
  onDeny: Mock<StreamProps['onDeny']>;
  onAnswer: Mock<StreamProps['onAnswer']>;
}

/** Fresh page for every test: nothing seen, the session screen shown. */
export function useStreamPage(): void {
  beforeEach(() => {
    forgetSeenForTests();
    useAppStore.setState({ view: { kind: 'session', id: 's-1' } });
  });
}

/** Renders a Stream of session "s-1" with a footer; `update` re-renders it with other props. */
export function renderStream(props: Partial<StreamProps> & { events: FeedItem[] }) {
  const calls: StreamCalls = {
    onApprove: vi.fn<StreamProps['onApprove']>(),
    onDeny: vi.fn<StreamProps['onDeny']>(),
    onAnswer: vi.fn<StreamProps['onAnswer']>(),
  };
  let current: StreamProps = {
    sessionId: 's-1',
    lanes: false,
    footer: <div className="test-footer">конец</div>,
    diffSlot: (item) => (item.kind === 'tool' && item.diff ? <div className="test-diff">{item.diff.new}</div> : null),
    ...calls,
    ...props,
  };
  const view = renderWithUser(<Stream {...current} />);
  const update = (next: Partial<StreamProps>) => {
    current = { ...current, ...next };
    view.rerender(<Stream {...current} />);
  };
  return { ...view, calls, update };
}

/** The ids of the rendered rows, in order. */
export const rowIds = () => [...document.querySelectorAll('.feed-row')].map((row) => row.getAttribute('data-feed-id'));
export const footerShown = () => document.querySelector('.test-footer') !== null;
