// The Triage queue with a decision per row; only the decisions change.

import { Dash } from '../../components/dash';
import type { TriageRow } from '../method/reports';
import { decideAll, flipDecision, priorityLabel } from './triage-decisions';

export interface TriageTableProps {
  rows: TriageRow[];
  readOnly: boolean;
  /** Applies a change of decisions to the rows the dialog holds. */
  onEdit: (edit: (rows: TriageRow[]) => TriageRow[]) => void;
}

export function TriageTable({ rows, readOnly, onEdit }: TriageTableProps) {
  if (rows.length === 0) return <div className="lm3-dim">очередь Triage пуста</div>;
  return (
    <div className="lm3-tq">
      <div className="lm3-tr head">
        <span />
        <span>Title</span>
        <span>product</span>
        <span>kind</span>
        <span>priority</span>
        <span>проект</span>
        <span className="lm3-right">
          <button type="button" className="lm3-mini" disabled={readOnly} onClick={() => onEdit(decideAll)}>
            все
          </button>
        </span>
      </div>
      {rows.map((row, i) => {
        const accepted = row.decision === 'accept';
        return (
          <div key={i} className={`lm3-tr sev-${row.severity}${accepted ? '' : ' off'}`}>
            <span className="lm3-sevdot" title={row.severity} />
            <span className="lm3-tt ell" title={row.reason}>
              {row.title} <span className="pv-key">{row.id}</span>
            </span>
            <span className="lm3-mono2 ell">{row.product || <Dash />}</span>
            <span className="lm3-mono2 ell">{row.kind || <Dash />}</span>
            <span className={`lm3-pri p${row.priority}`}>{priorityLabel(row.priority)}</span>
            <span className="ell" title={row.project ?? undefined}>
              {row.project || <Dash />}
            </span>
            <span className="lm3-right">
              <button
                type="button"
                className={accepted ? 'lm3-dec on' : 'lm3-dec'}
                disabled={readOnly}
                onClick={() => onEdit((held) => flipDecision(held, i))}
              >
                {row.decision}
              </button>
            </span>
          </div>
        );
      })}
    </div>
  );
}
