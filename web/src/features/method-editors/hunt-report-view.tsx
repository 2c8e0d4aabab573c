// The read-only review of a hunt: root cause, findings, summary.

import type { HuntReport } from '../method/reports';
import { FindingNode } from './finding-node';

export function HuntReportView({ report }: { report: HuntReport }) {
  return (
    <div className="lm3-hunt">
      {report.rootCause && (
        <div className="lm3-root">
          <div className="lm3-lab">Root cause</div>
          <div>{report.rootCause}</div>
        </div>
      )}
      {report.findings.length === 0 ? (
        <div className="lm3-dim">находок нет — охота чистая</div>
      ) : (
        report.findings.map((f, i) => <FindingNode key={i} f={f} depth={0} />)
      )}
      {report.summary && <div className="lm3-sum">{report.summary}</div>}
    </div>
  );
}
