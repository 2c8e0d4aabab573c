import type { ReactNode } from 'react';

import { repoColor } from '../session-table/repo-colors';

const LANE_ROW = { display: 'flex', gap: 10 } as const;
const LANE_ITEM = { flex: 1, minWidth: 0 } as const;

/** An item of a multi-repository session beside its repository's bar. */
export function RepoLane({ repo, children }: { repo: string; children: ReactNode }) {
  return (
    <div style={LANE_ROW}>
      <div className="repo-lane-bar" style={{ background: repoColor(repo).color }} title={repo} />
      <div style={LANE_ITEM}>{children}</div>
    </div>
  );
}
