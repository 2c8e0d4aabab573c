import { Dash } from './dash';

/** The first `max` labels as chips, then how many more there are. */
export function LabelList({ labels, max = 3 }: { labels: readonly string[]; max?: number }) {
  if (labels.length === 0) return <Dash />;
  const more = labels.length - max;
  return (
    <span className="labels">
      {labels.slice(0, max).map((label, index) => (
        <span key={`${index}:${label}`} className="lbl">
          <i className="d" />
          {label}
        </span>
      ))}
      {more > 0 ? <span className="s-dim">+{more}</span> : null}
    </span>
  );
}
