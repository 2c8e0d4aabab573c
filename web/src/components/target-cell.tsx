import { ExternalLink } from 'lucide-react';

import { api } from '../lib/api';
import { linearUrl } from '../lib/linear-url';
import type { SessionRecord } from '../types/records';
import { KindPill } from './kind-pill';

type TargetRow = Pick<SessionRecord, 'kind' | 'key' | 'session_type'>;

/** The session type when it says more than "task", else the kind. */
export function TargetPill({ row }: { row: TargetRow }) {
  if (row.session_type && row.session_type !== 'task') {
    return <span className={`type-pill ${row.session_type}`}>{row.session_type}</span>;
  }
  return <KindPill kind={row.kind} />;
}

/** What a session works on: its type or kind, its key, and a jump to Linear. */
export function TargetCell({ row }: { row: TargetRow }) {
  const url = linearUrl(row.key);
  return (
    <span className="c-target">
      <TargetPill row={row} />
      {row.key ? <span className="s-key">{row.key}</span> : null}
      {url !== null ? (
        <button
          type="button"
          className="lin-jump"
          title="Открыть в Linear · L"
          onClick={(event) => {
            // The row behind would open the session.
            event.stopPropagation();
            api.openExternal(url).catch(() => {});
          }}
        >
          <ExternalLink size={11} />
        </button>
      ) : null}
    </span>
  );
}
