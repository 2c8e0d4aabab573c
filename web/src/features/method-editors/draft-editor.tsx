// The review of a Plan draft: the initiative and project tree on the left, the
// timeline of its dates on the right. Every edit reaches the dialog as a
// change of the draft it holds.

import { ListTree } from 'lucide-react';

import type { MethodDraft } from '../method/reports';
import { addIssue, dropIssue, patchIssue, patchProject } from './draft-edits';
import { DraftProjectEditor } from './draft-project-editor';
import { DraftTimelineRail } from './draft-timeline-rail';

export interface DraftEditorProps {
  draft: MethodDraft;
  readOnly: boolean;
  /**
   * Applies one edit to the draft the dialog holds; taking a function, the
   * edit lands on the held draft even when two arrive before a render.
   */
  onEdit: (edit: (draft: MethodDraft) => MethodDraft) => void;
}

export function DraftEditor({ draft, readOnly, onEdit }: DraftEditorProps) {
  const { initiative } = draft;
  return (
    <div className="lm3-cols">
      <div className="lm3-tree">
        {initiative && (
          <div className="pv-node">
            <div className="pv-h">
              <ListTree size={15} color="#c8a6ff" />
              <b>{initiative.name}</b>
              <span className="pv-key">{initiative.key}</span>
              {initiative.isNew && <span className="pv-new lm3-right">new initiative</span>}
            </div>
          </div>
        )}
        {draft.projects.map((p, pi) => (
          <DraftProjectEditor
            key={pi}
            p={p}
            readOnly={readOnly}
            onPatch={(patch) => onEdit((d) => patchProject(d, pi, patch))}
            onPatchIssue={(ii, patch) => onEdit((d) => patchIssue(d, pi, ii, patch))}
            onDropIssue={(ii) => onEdit((d) => dropIssue(d, pi, ii))}
            onAddIssue={() => onEdit((d) => addIssue(d, pi))}
          />
        ))}
      </div>
      <DraftTimelineRail draft={draft} />
    </div>
  );
}
