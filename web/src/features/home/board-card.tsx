import { memo, type MouseEvent as ReactMouseEvent } from 'react';

import { AutonomyBadge } from '../../components/autonomy-badge';
import { PriorityIcon } from '../../components/priority-icon';
import { RepoChip } from '../../components/repo-chip';
import { StatusChip } from '../../components/status-chip';
import { TargetPill } from '../../components/target-cell';
import type { SessionRecord } from '../../types/records';
import type { ColumnId } from '../session-table/columns';
import { shortDate } from '../session-table/time-format';
import { RowRename } from './row-rename';
import { InitiativePill, ProjectPill } from './session-cell';
import { useRowFacts } from './use-row-facts';

const MAX_LABELS = 4;
const MAX_REPOS = 2;

export interface BoardCardProps {
  row: SessionRecord;
  shown: ReadonlySet<ColumnId>;
  cursor: boolean;
  editing: boolean;
  /** Takes the card's id, not its place: a card that moves keeps its props. */
  onPointerOver: (id: string, event: ReactMouseEvent) => void;
  onOpen: (id: string) => void;
}

function CardLabels({ labels }: { labels: readonly string[] }) {
  return (
    <div className="labels">
      {labels.slice(0, MAX_LABELS).map((label, i) => (
        <span key={`${i}:${label}`} className="lbl">
          <i className="d" />
          {label}
        </span>
      ))}
    </div>
  );
}

/** One session on the board; each part only when it has something to show. */
export const BoardCard = memo(function BoardCard({ row, shown, cursor, editing, onPointerOver, onOpen }: BoardCardProps) {
  const facts = useRowFacts(row);
  const has = (id: ColumnId) => shown.has(id);
  const labels = row.labels ?? [];
  const repos = row.repos ?? [];
  const topRow = has('id') || has('kind') || has('priority');
  const footRow = has('repos') || has('status') || has('model') || has('autonomy');
  return (
    <div
      className={cursor ? 'bcard cursor' : 'bcard'}
      data-session-id={row.id}
      onMouseMove={(event) => onPointerOver(row.id, event)}
      onClick={() => {
        if (!editing) onOpen(row.id);
      }}
    >
      {topRow ? (
        <div className="brow">
          {has('id') ? row.key ? <span className="s-key">{row.key}</span> : <span className="dash">standalone</span> : null}
          {has('kind') ? <TargetPill row={row} /> : null}
          <span className="sp" />
          {has('priority') ? <PriorityIcon priority={row.priority} /> : null}
        </div>
      ) : null}
      {editing ? <RowRename id={row.id} title={row.title} /> : <div className="bt">{row.title}</div>}
      {facts.activity ? <div className="bact s-mono s-dim">{facts.activity}</div> : null}
      {has('labels') && labels.length > 0 ? <CardLabels labels={labels} /> : null}
      {has('initiative') && row.initiative ? <InitiativePill name={row.initiative} /> : null}
      {has('project') && row.project_name ? <ProjectPill name={row.project_name} /> : null}
      {footRow ? (
        <div className="bfoot">
          {has('repos') ? repos.slice(0, MAX_REPOS).map((repo, i) => <RepoChip key={`${i}:${repo}`} repo={repo} />) : null}
          <span className="sp" />
          {has('status') ? <StatusChip word={facts.liveWord} elapsed={facts.elapsed} /> : null}
          {has('model') ? <span className="s-mono">{row.model}</span> : null}
          {has('autonomy') ? <AutonomyBadge mode={row.autonomy} /> : null}
        </div>
      ) : null}
      {has('created') || has('updated') ? (
        <div className="brow s-mono s-dim">
          {has('created') ? shortDate(row.created_at) : null}
          {has('created') && has('updated') ? ' · ' : null}
          {has('updated') ? facts.updated : null}
        </div>
      ) : null}
    </div>
  );
});
