import { Check, X } from 'lucide-react';
import type { CSSProperties, ReactNode } from 'react';

import { RepoChip } from '../../components/repo-chip';
import type { GateItem } from '../feed/feed-item';
import { itemClass } from './item-classes';

/** The handlers of a gate card; the card hands its item first. */
export interface GateCallbacks {
  onApprove: (item: GateItem, mode?: 'all' | 'safe') => void;
  onDeny: (item: GateItem) => void;
}

export const SOFT_ICON: CSSProperties = { background: 'var(--accent-soft)', color: 'var(--accent-text)' };

export function RepoChipOf({ item }: { item: GateItem }) {
  return item.repo !== undefined ? <RepoChip repo={item.repo} /> : null;
}

/** A decided card: one row, tinted by the decision. */
export function DecidedGate({
  item,
  fresh,
  words,
  children,
}: {
  item: GateItem;
  fresh: boolean;
  words: [approved: string, denied: string];
  children: ReactNode;
}) {
  const approved = item.resolved === 'approve';
  const colour = approved ? 'var(--ok)' : 'var(--err)';
  return (
    <div className={itemClass(`gate ${approved ? 'resolved-approve' : 'resolved-deny'}`, fresh)}>
      <div className="gate-resolved">
        {approved ? <Check size={16} color={colour} /> : <X size={16} color={colour} />}
        <b style={{ color: colour }}>{approved ? words[0] : words[1]}</b>
        <RepoChipOf item={item} />
        {children}
      </div>
    </div>
  );
}
