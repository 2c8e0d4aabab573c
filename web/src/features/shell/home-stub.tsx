// Stands in for the home screen until its own issue lands: the rows of the
// active view, the keyboard cursor on one of them.

import { useMemo } from 'react';
import { useShallow } from 'zustand/react/shallow';

import { useAppStore } from '../../store/app-store';

export function Home() {
  const inputs = useAppStore(
    useShallow((s) => [s.rows, s.live, s.views, s.activeViewId, s.workingFilters, s.display]),
  );
  const cursorIdx = useAppStore((s) => s.cursorIdx);
  const openSession = useAppStore((s) => s.openSession);
  // displayRows builds a new list per call: recomputed when one of its inputs changes.
  const rows = useMemo(() => useAppStore.getState().displayRows(), inputs);
  return (
    <div className="home">
      <div className="stbl" role="list">
        {rows.map((row, index) => (
          <div
            key={row.id}
            role="listitem"
            data-session-id={row.id}
            className={index === cursorIdx ? 'srow cursor' : 'srow'}
            onClick={() => openSession(row.id)}
          >
            <span className="c-title">{row.title}</span>
          </div>
        ))}
      </div>
    </div>
  );
}
