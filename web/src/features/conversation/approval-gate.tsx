import { Check, Play, TriangleAlert, X } from 'lucide-react';

import type { GateItem } from '../feed/feed-item';
import { DecidedGate, GateHead, RepoChipOf, type GateCallbacks } from './gate-parts';
import { itemClass } from './item-classes';

export const PLAN_EXIT_TEXT =
  'План выкатан выше. Выбери режим: «авто» — исполнять без гейтов; «гейт на правки» — спрашивать перед мутациями; «продолжить планировать» — агент остаётся в read-only и дорабатывает план.';

interface ApprovalGateProps extends GateCallbacks {
  item: GateItem;
  fresh?: boolean;
}

function PlanExitCard({ item, fresh, onApprove, onDeny }: Required<ApprovalGateProps>) {
  return (
    <div className={itemClass('gate', fresh)}>
      <GateHead icon={<Play size={15} />} soft>
        Агент готов к исполнению <RepoChipOf item={item} />
      </GateHead>
      <div className="gate-sub">{PLAN_EXIT_TEXT}</div>
      <div className="gate-actions">
        <button type="button" className="btn approve" onClick={() => onApprove(item, 'all')}>
          <Play size={13} /> Исполнять (авто, без гейтов) <kbd>A</kbd>
        </button>
        <button type="button" className="btn approve" onClick={() => onApprove(item, 'safe')}>
          Исполнять (гейт на правки) <kbd>S</kbd>
        </button>
        <button type="button" className="btn" onClick={() => onDeny(item)}>
          Продолжить планировать <kbd>D</kbd>
        </button>
      </div>
    </div>
  );
}

function PermissionCard({ item, fresh, onApprove, onDeny }: Required<ApprovalGateProps>) {
  return (
    <div className={itemClass('gate', fresh)}>
      <GateHead icon={<TriangleAlert size={15} color="var(--warn)" />}>
        Запрос разрешения <RepoChipOf item={item} /> · <span className="repo">{item.tool}</span>
      </GateHead>
      <div className="gate-cmd">{item.cmd}</div>
      <div className="gate-actions">
        <button type="button" className="btn approve" onClick={() => onApprove(item)}>
          <Check size={14} /> Approve <kbd>A</kbd>
        </button>
        <button type="button" className="btn deny" onClick={() => onDeny(item)}>
          <X size={14} /> Deny <kbd>D</kbd>
        </button>
        <span className="spacer" />
        <span className="gate-sub">выполнение физически остановлено</span>
      </div>
    </div>
  );
}

/**
 * A tool permission or the plan's exit. The keys printed on its buttons are
 * the session screen's; the card itself listens to none.
 */
export function ApprovalGate({ item, fresh = true, onApprove, onDeny }: ApprovalGateProps) {
  if (item.resolved !== undefined) {
    return (
      <DecidedGate item={item} fresh={fresh} words={['Approved', 'Denied']}>
        <span className="gate-tool">{item.tool}</span>
      </DecidedGate>
    );
  }
  const Card = item.tool === 'ExitPlanMode' ? PlanExitCard : PermissionCard;
  return <Card item={item} fresh={fresh} onApprove={onApprove} onDeny={onDeny} />;
}
