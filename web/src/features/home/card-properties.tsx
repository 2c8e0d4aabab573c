// The inspector's card properties in board mode: one switch per column entry
// but the title. Cards and table share the entries.

import { useAppStore } from '../../store/app-store';
import { columnOf, type ColumnEntry } from '../session-table/columns';
import { toggleColumn } from './column-list-model';

export function CardProperties({ cols }: { cols: readonly ColumnEntry[] }) {
  const setDisplay = useAppStore((s) => s.setDisplay);
  return (
    <div className="propgrid">
      {cols
        .filter((entry) => entry.id !== 'title')
        .map((entry) => (
          <div
            key={entry.id}
            role="switch"
            aria-checked={entry.on}
            className={entry.on ? 'proprow' : 'proprow off'}
            onClick={() => setDisplay({ cols: toggleColumn(useAppStore.getState().display.cols, entry.id) })}
          >
            <span className="nm">{columnOf(entry.id)?.label ?? entry.id}</span>
            <span className={entry.on ? 'tog on' : 'tog'} />
          </div>
        ))}
    </div>
  );
}
