import { useAppStore } from '../../store/app-store';
import { meterLook } from './meter-model';

/** The title bar's meter of the subscription's five-hour token budget. */
export function SubscriptionMeter() {
  const credit = useAppStore((s) => s.live?.credit ?? null);
  if (credit === null || typeof credit !== 'object') return null;
  const look = meterLook(credit);
  const className = ['sub', look.low ? 'low' : '', look.limited ? 'limited' : ''].filter(Boolean).join(' ');
  return (
    <div className={className} title={look.tooltip}>
      <span className="bar">
        <span style={{ width: `${look.percent}%` }} />
      </span>
      {look.label}
    </div>
  );
}
