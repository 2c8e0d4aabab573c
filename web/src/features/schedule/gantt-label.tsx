// The label cell of a chart row: the project's name and its blocker edges as
// chips, with the cross that removes one and the list that adds one.

import { X } from 'lucide-react';

import type { ScheduleProject } from '../method/reports';

export function GanttLabel({
  project,
  candidates,
  readOnly,
  onAdd,
  onRemove,
}: {
  project: ScheduleProject;
  /** The projects that may still become blockers, in blocker order; none hides the list. */
  candidates: ScheduleProject[] | null;
  readOnly: boolean;
  onAdd: (key: string) => void;
  onRemove: (key: string) => void;
}) {
  return (
    <div className="gnt-label">
      <div className="gnt-name" title={project.key}>
        {project.name || project.key}
      </div>
      <div className="gnt-edges">
        {project.blockedBy.map((key, at) => (
          <span key={`${at}:${key}`} className="gnt-edge" title={`blocked-by ${key}`}>
            {`⊣ ${key}`}
            {!readOnly && (
              <button type="button" aria-label={`убрать blocked-by ${key}`} onClick={() => onRemove(key)}>
                <X size={9} />
              </button>
            )}
          </span>
        ))}
        {!readOnly && candidates && (
          <select
            className="gnt-add"
            title="добавить blocked-by ребро"
            value=""
            onChange={(event) => {
              if (event.target.value) onAdd(event.target.value);
            }}
          >
            <option value="">+ блокер</option>
            {candidates.map((candidate, at) => (
              <option key={`${at}:${candidate.key}`} value={candidate.key}>
                {candidate.name || candidate.key}
              </option>
            ))}
          </select>
        )}
      </div>
    </div>
  );
}
