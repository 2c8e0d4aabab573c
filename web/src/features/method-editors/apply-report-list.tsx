// What the agent wrote to Linear on Apply: one row per operation.

import type { ApplyReport } from '../method/reports';

export function ApplyReportList({ report }: { report: ApplyReport }) {
  return (
    <div className="lm3-ops">
      {report.ops.map((op, i) => (
        <div key={i} className={`lm3-op ${op.status}`}>
          <span className="lm3-opst">{op.status}</span>
          <b>{op.title || op.key}</b>
          {op.id && <span className="pv-key">{op.id}</span>}
          {op.error && <span className="lm3-operr">{op.error}</span>}
        </div>
      ))}
      {report.summary && <div className="lm3-sum">{report.summary}</div>}
    </div>
  );
}
