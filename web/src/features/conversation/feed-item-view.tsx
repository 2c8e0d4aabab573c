import type { ReactNode } from 'react';

import type { FeedItem, GateItem } from '../feed/feed-item';
import { ApprovalGate } from './approval-gate';
import { ImageMessage, ProseMessage } from './message';
import { PlanCard, PlanDocCard } from './plan-card';
import { QuestionGate } from './question-gate';
import { readQuestions } from './question-model';
import { RepoLane } from './repo-lane';
import { ThinkNote } from './think-note';
import { ToolCall } from './tool-call';
import { DoneMark, WaveRow } from './wave-row';

export interface FeedItemViewProps {
  ev: FeedItem;
  lanes: boolean;
  /** Only the active item, when it is new: its prose types out. */
  typing: boolean;
  /** New to the operator: the view enters with its animation. */
  fresh?: boolean;
  onProseDone?: () => void;
  onApprove: (item: GateItem, mode?: 'all' | 'safe') => void;
  onDeny: (item: GateItem) => void;
  onAnswer: (item: GateItem, updatedInput: Record<string, unknown>) => void;
  diffSlot: (item: FeedItem) => ReactNode;
}

/** A gate's card: the question card for the agent's questions, else the approval card. */
export function GateView({ item, fresh, ...callbacks }: Pick<FeedItemViewProps, 'onApprove' | 'onDeny' | 'onAnswer'> & {
  item: GateItem;
  fresh: boolean;
}) {
  if (item.tool === 'AskUserQuestion' && readQuestions(item.input).length > 0) {
    return <QuestionGate item={item} fresh={fresh} onAnswer={callbacks.onAnswer} onDeny={callbacks.onDeny} />;
  }
  return <ApprovalGate item={item} fresh={fresh} onApprove={callbacks.onApprove} onDeny={callbacks.onDeny} />;
}

function itemBody(props: FeedItemViewProps, fresh: boolean): ReactNode {
  const { ev } = props;
  switch (ev.kind) {
    case 'plan':
      return <PlanCard item={ev} fresh={fresh} />;
    case 'plan-doc':
      return <PlanDocCard item={ev} fresh={fresh} />;
    case 'gate':
      return <GateView item={ev} fresh={fresh} onApprove={props.onApprove} onDeny={props.onDeny} onAnswer={props.onAnswer} />;
    case 'think':
      return <ThinkNote item={ev} fresh={fresh} />;
    case 'tool':
      return <ToolCall item={ev} fresh={fresh} diff={ev.diff !== undefined ? props.diffSlot(ev) : null} />;
    case 'prose':
      return <ProseMessage item={ev} fresh={fresh} typing={props.typing} onDone={props.onProseDone} />;
    case 'image':
      return <ImageMessage item={ev} fresh={fresh} />;
    default:
      return null;
  }
}

/** One feed item by its kind; items of a repository sit in its lane. */
export function FeedItemView(props: FeedItemViewProps) {
  const { ev } = props;
  const fresh = props.fresh ?? true;
  if (ev.kind === 'wave') return <WaveRow item={ev} fresh={fresh} />;
  if (ev.kind === 'done-mark') return <DoneMark item={ev} fresh={fresh} />;
  const body = itemBody(props, fresh);
  return props.lanes && ev.repo !== undefined ? <RepoLane repo={ev.repo}>{body}</RepoLane> : body;
}
