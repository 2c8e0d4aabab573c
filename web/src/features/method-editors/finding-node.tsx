// One finding of a hunt report with its children, one level deeper each.

import { ChevronRight } from 'lucide-react';
import { useState } from 'react';

import type { HuntFinding } from '../method/reports';

function DetailRow({ label, text, mono }: { label: string; text: string; mono?: boolean }) {
  if (!text) return null;
  return (
    <div className="lm3-frow">
      <span className="lm3-flab">{label}</span>
      <span className={mono ? 'lm3-mono' : undefined}>{text}</span>
    </div>
  );
}

export function FindingNode({ f, depth }: { f: HuntFinding; depth: number }) {
  const [open, setOpen] = useState(depth === 0);
  const openable = Boolean(f.desc || f.repro || f.recommendation || f.children.length > 0);
  // Children follow their parent as siblings, so the indent is the depth's
  // alone and does not add up through nested boxes.
  return (
    <>
      <div className="lm3-find" style={{ marginLeft: depth * 18 }}>
        <div className="lm3-fh" onClick={() => openable && setOpen(!open)}>
          <span className={open ? 'tw open' : 'tw'} style={openable ? undefined : { visibility: 'hidden' }}>
            <ChevronRight size={13} />
          </span>
          <span className={`lm3-sev ${f.severity}`}>{f.severity}</span>
          <b>{f.title || f.key}</b>
          <span className="pv-key lm3-right">{f.key}</span>
        </div>
        {open && (f.desc || f.repro || f.recommendation) && (
          <div className="lm3-fb">
            <DetailRow label="суть" text={f.desc} />
            <DetailRow label="репро" text={f.repro} mono />
            <DetailRow label="фикс" text={f.recommendation} />
          </div>
        )}
      </div>
      {open && f.children.map((child, i) => <FindingNode key={i} f={child} depth={depth + 1} />)}
    </>
  );
}
