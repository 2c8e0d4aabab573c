// One issue row of the draft editor: kind, title and, opened, its acceptance
// criteria, blockers and due date.

import { ChevronRight, Trash2 } from 'lucide-react';
import { useState } from 'react';

import type { DraftIssue } from '../method/reports';
import { DateField } from './date-field';
import { kindOptions, type IssuePatch } from './draft-edits';
import { acRows, joinAc, joinBlockedBy, parseAcText, parseBlockedByText } from './list-text';
import { ListField } from './list-field';

export interface DraftIssueEditorProps {
  iss: DraftIssue;
  readOnly: boolean;
  onPatch: (patch: IssuePatch) => void;
  onDrop: () => void;
}

export function DraftIssueEditor({ iss, readOnly, onPatch, onDrop }: DraftIssueEditorProps) {
  const [open, setOpen] = useState(false);
  return (
    <div className="lm3-issue">
      <div className="lm3-ih">
        <button type="button" className={open ? 'tw open' : 'tw'} onClick={() => setOpen(!open)}>
          <ChevronRight size={13} />
        </button>
        <select
          className="lm3-in kind"
          value={iss.kind}
          disabled={readOnly}
          onChange={(e) => onPatch({ kind: e.target.value })}
        >
          {kindOptions(iss.kind).map((kind) => (
            <option key={kind} value={kind}>
              {kind}
            </option>
          ))}
        </select>
        <input
          type="text"
          className="lm3-in grow"
          placeholder="заголовок issue"
          value={iss.title}
          disabled={readOnly}
          onChange={(e) => onPatch({ title: e.target.value })}
        />
        <span className="pv-key">{iss.key}</span>
        {iss.isNew && <span className="pv-new">new</span>}
        {!readOnly && (
          <button type="button" className="lm3-x" title="убрать из черновика" onClick={onDrop}>
            <Trash2 size={13} />
          </button>
        )}
      </div>
      {open && (
        <div className="lm3-idet">
          <label className="lm3-lab">
            Acceptance criteria (строка = пункт)
            <ListField
              className="lm3-ta"
              items={iss.ac}
              join={joinAc}
              parse={parseAcText}
              rows={acRows}
              disabled={readOnly}
              onCommit={(ac) => onPatch({ ac })}
            />
          </label>
          <div className="lm3-row">
            <label className="lm3-lab grow">
              blocked-by (через запятую)
              <ListField
                className="lm3-in"
                items={iss.blockedBy}
                join={joinBlockedBy}
                parse={parseBlockedByText}
                disabled={readOnly}
                onCommit={(blockedBy) => onPatch({ blockedBy })}
              />
            </label>
            <label className="lm3-lab">
              due
              <DateField value={iss.due} disabled={readOnly} onChange={(due) => onPatch({ due })} />
            </label>
          </div>
        </div>
      )}
    </div>
  );
}
