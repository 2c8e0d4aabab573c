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

const SOFT_ICON: CSSProperties = { background: 'var(--accent-soft)', color: 'var(--accent-text)' };

export function RepoChipOf({ item }: { item: GateItem }) {
  return item.repo !== undefined ? <RepoChip repo={item.repo} /> : null;
}

/** The head row of an open card: its icon in a round badge and its title. */
export function GateHead({ icon, soft = false, children }: { icon: ReactNode; soft?: boolean; children: ReactNode }) {
  return (
    <div className="gate-head">
      <span className="gate-ic" style={soft ? SOFT_ICON : undefined}>
        {icon}
      </span>
      <span className="gate-title">{children}</span>
    </div>
  );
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
