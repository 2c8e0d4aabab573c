import { priorityOf } from '../features/session-table/priorities';

const ACTIVE_BARS = { urgent: 0, high: 3, medium: 2, low: 1, none: 0 } as const;

/** Linear's priority: a red "!" for Urgent, else three bars of which the first n are lit. */
export function PriorityIcon({ priority }: { priority: unknown }) {
  const { id, label } = priorityOf(priority);
  if (id === 'urgent') return <span className="prio urgent" title="Urgent" />;
  const lit = ACTIVE_BARS[id];
  return (
    <span className="prio" title={label}>
      {[0, 1, 2].map((bar) => (
        <i key={bar} className={bar < lit ? 'a' : undefined} />
      ))}
    </span>
  );
}
