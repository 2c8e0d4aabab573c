import { statusLook } from '../features/session-table/status-words';

/** A status word as the list shows it: a dot in its colour, its label, the run time. */
export function StatusChip({ word, elapsed }: { word: string; elapsed?: string | null }) {
  const { label, color } = statusLook(word);
  return (
    <span className={`stw stw--${word}`}>
      <i className="d" style={{ background: color }} />
      {label}
      {elapsed ? <span className="el">{elapsed}</span> : null}
    </span>
  );
}
