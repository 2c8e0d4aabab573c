// One project node of the draft editor: its name and dates, and its issues.

import { ChevronRight, Plus } from 'lucide-react';
import { useState } from 'react';

import type { DraftProject } from '../method/reports';
import { DateField } from './date-field';
import type { IssuePatch, ProjectPatch } from './draft-edits';
import { DraftIssueEditor } from './draft-issue-editor';

/**
 * React keys for the issue rows: the issue key, numbered when it repeats (an
 * agent may send one twice), so a row keeps its open state when one above it
 * is dropped.
 */
function occurrenceKeys(keys: string[]): string[] {
  const seen = new Map<string, number>();
  return keys.map((key) => {
    const n = seen.get(key) ?? 0;
    seen.set(key, n + 1);
    return `${key}#${n}`;
  });
}

export interface DraftProjectEditorProps {
  p: DraftProject;
  readOnly: boolean;
  onPatch: (patch: ProjectPatch) => void;
  /** `issueIndex` counts from 0. */
  onPatchIssue: (issueIndex: number, patch: IssuePatch) => void;
  onDropIssue: (issueIndex: number) => void;
  onAddIssue: () => void;
}

export function DraftProjectEditor({ p, readOnly, onPatch, onPatchIssue, onDropIssue, onAddIssue }: DraftProjectEditorProps) {
  const [open, setOpen] = useState(true);
  const rowKeys = occurrenceKeys(p.issues.map((iss) => iss.key));
  return (
    <div className="pv-node">
      <div className="pv-h">
        <button type="button" className={open ? 'tw open' : 'tw'} onClick={() => setOpen(!open)}>
          <ChevronRight size={14} />
        </button>
        <input
          type="text"
          className="lm3-in grow"
          value={p.name}
          disabled={readOnly}
          onChange={(e) => onPatch({ name: e.target.value })}
        />
        <span className="pv-key">{p.key}</span>
        <DateField title="start" value={p.start} disabled={readOnly} onChange={(start) => onPatch({ start })} />
        <span className="lm3-dim">→</span>
        <DateField title="target" value={p.target} disabled={readOnly} onChange={(target) => onPatch({ target })} />
        {p.isNew && <span className="pv-new">new</span>}
      </div>
      {open && (
        <div className="pv-children">
          {p.issues.map((iss, i) => (
            <DraftIssueEditor
              key={rowKeys[i]}
              iss={iss}
              readOnly={readOnly}
              onPatch={(patch) => onPatchIssue(i, patch)}
              onDrop={() => onDropIssue(i)}
            />
          ))}
          {!readOnly && (
            <button type="button" className="lm3-add" onClick={onAddIssue}>
              <Plus size={13} /> issue
            </button>
          )}
        </div>
      )}
    </div>
  );
}
