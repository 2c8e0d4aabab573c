import { memo, type MouseEvent as ReactMouseEvent } from 'react';

import type { SessionRecord } from '../../types/records';
import type { ColumnId } from '../session-table/columns';
import { RowRename } from './row-rename';
import { SessionCell } from './session-cell';
import type { ShownColumn } from './use-home-data';
import { useLiveCellProps, useRowFactsKeeper, type RowFactsKeeper } from './use-row-facts';

export interface SessionRowProps {
  row: SessionRecord;
  columns: readonly ShownColumn[];
  cursor: boolean;
  editing: boolean;
  /** Takes the row's id, not its place: a row that moves keeps its props. */
  onPointerOver: (id: string, event: ReactMouseEvent) => void;
  onOpen: (id: string) => void;
}

const LIVE_COLUMNS: ReadonlySet<ColumnId> = new Set(['status', 'activity', 'updated']);

/** A cell that follows the live state or the clock reads its texts itself. */
interface LiveCellProps {
  column: ColumnId;
  row: SessionRecord;
  keeper: RowFactsKeeper;
}

const LiveCell = memo(function LiveCell({ column, row, keeper }: LiveCellProps) {
  const texts = useLiveCellProps(row, column, keeper);
  return <SessionCell column={column} row={row} {...texts} />;
});

/**
 * One session of the table. Drawn again only when the row, the columns or its
 * cursor change; a snapshot or a tick draws only the live cells whose texts changed.
 */
export const SessionRow = memo(function SessionRow({ row, columns, cursor, editing, onPointerOver, onOpen }: SessionRowProps) {
  const keeper = useRowFactsKeeper();
  return (
    <div
      className={cursor ? 'lrow srow cursor' : 'lrow srow'}
      data-session-id={row.id}
      onMouseMove={(event) => onPointerOver(row.id, event)}
      onClick={() => {
        if (!editing) onOpen(row.id);
      }}
    >
      {columns.map((column) => (
        <div key={column.id} className="lcell" style={column.style}>
          {editing && column.id === 'title' ? (
            <RowRename id={row.id} title={row.title} />
          ) : LIVE_COLUMNS.has(column.id) ? (
            <LiveCell column={column.id} row={row} keeper={keeper} />
          ) : (
            <SessionCell column={column.id} row={row} />
          )}
        </div>
      ))}
    </div>
  );
});
