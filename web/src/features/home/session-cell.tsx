// The content of one table cell, by column.

import { memo } from 'react';

import { AutonomyBadge } from '../../components/autonomy-badge';
import { Dash } from '../../components/dash';
import { LabelList } from '../../components/label-list';
import { PriorityIcon } from '../../components/priority-icon';
import { RepoChip } from '../../components/repo-chip';
import { StatusChip } from '../../components/status-chip';
import { TargetCell } from '../../components/target-cell';
import type { SessionRecord } from '../../types/records';
import type { ColumnId } from '../session-table/columns';
import { shortDate } from '../session-table/time-format';
import type { RowFacts } from './row-facts';

const MAX_REPOS = 3;

export function InitiativePill({ name }: { name: string }) {
  return (
    <span className="pill init">
      <span className="tx">{name}</span>
    </span>
  );
}

export function ProjectPill({ name }: { name: string }) {
  return (
    <span className="pill proj">
      <span className="tx">{name}</span>
    </span>
  );
}

function RepoList({ repos }: { repos: readonly string[] }) {
  if (repos.length === 0) return <Dash />;
  const more = repos.length - MAX_REPOS;
  return (
    <>
      {repos.slice(0, MAX_REPOS).map((repo, index) => (
        <RepoChip key={`${index}:${repo}`} repo={repo} />
      ))}
      {more > 0 ? <span className="s-dim">+{more}</span> : null}
    </>
  );
}

export interface SessionCellProps {
  column: ColumnId;
  row: SessionRecord;
  /** Only the live texts a column shows reach it, so the others stay as drawn. */
  liveWord?: string;
  elapsed?: string | null;
  activity?: string | null;
  updated?: string;
}

/** The live texts of a row that `column` shows. */
export function liveCellProps(column: ColumnId, facts: RowFacts): Omit<SessionCellProps, 'column' | 'row'> {
  switch (column) {
    case 'status':
      return { liveWord: facts.liveWord, elapsed: facts.elapsed };
    case 'activity':
      return { activity: facts.activity };
    case 'updated':
      return { updated: facts.updated };
    default:
      return {};
  }
}

export const SessionCell = memo(function SessionCell(props: SessionCellProps) {
  const { column, row, liveWord = '', elapsed = null, activity = null, updated = '' } = props;
  switch (column) {
    case 'id':
      return row.key ? <span className="s-key">{row.key}</span> : <Dash />;
    case 'status':
      return <StatusChip word={liveWord} elapsed={elapsed} />;
    case 'activity':
      return activity ? <span className="c-activity s-mono">{activity}</span> : <Dash />;
    case 'title':
      return <span className="c-title">{row.title}</span>;
    case 'kind':
      return <TargetCell row={row} />;
    case 'priority':
      return <PriorityIcon priority={row.priority} />;
    case 'initiative':
      return row.initiative ? <InitiativePill name={row.initiative} /> : <Dash />;
    case 'project':
      return row.project_name ? <ProjectPill name={row.project_name} /> : <Dash />;
    case 'labels':
      return <LabelList labels={row.labels ?? []} />;
    case 'repos':
      return <RepoList repos={row.repos ?? []} />;
    case 'model':
      return <span className="s-mono">{row.model}</span>;
    case 'autonomy':
      return <AutonomyBadge mode={row.autonomy} />;
    case 'created':
      return <span className="s-mono s-dim">{shortDate(row.created_at)}</span>;
    case 'updated':
      return <span className="s-mono s-dim">{updated}</span>;
  }
});
