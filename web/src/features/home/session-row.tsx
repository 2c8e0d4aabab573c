import { memo, type MouseEvent as ReactMouseEvent } from 'react';

import type { SessionRecord } from '../../types/records';
import type { RowFacts } from './row-facts';
import { RowRename } from './row-rename';
import { liveCellProps, SessionCell } from './session-cell';
import type { ShownColumn } from './use-home-data';

export interface SessionRowProps {
  row: SessionRecord;
  index: number;
  columns: readonly ShownColumn[];
  liveWord: string;
  elapsed: string | null;
  activity: string | null;
  updated: string;
  cursor: boolean;
  editing: boolean;
  onPointerOver: (index: number, event: ReactMouseEvent) => void;
  onOpen: (id: string) => void;
}

/** One session of the table. Drawn again only when one of its texts changes. */
export const SessionRow = memo(function SessionRow(props: SessionRowProps) {
  const { row, index, columns, cursor, editing, onPointerOver, onOpen } = props;
  const facts: RowFacts = {
    liveWord: props.liveWord,
    elapsed: props.elapsed,
    activity: props.activity,
    updated: props.updated,
  };
  return (
    <div
      className={cursor ? 'lrow srow cursor' : 'lrow srow'}
      data-session-id={row.id}
      onMouseMove={(event) => onPointerOver(index, event)}
      onClick={() => {
        if (!editing) onOpen(row.id);
      }}
    >
      {columns.map((column) => (
        <div key={column.id} className="lcell" style={column.style}>
          {editing && column.id === 'title' ? (
            <RowRename id={row.id} title={row.title} />
          ) : (
            <SessionCell column={column.id} row={row} {...liveCellProps(column.id, facts)} />
          )}
        </div>
      ))}
    </div>
  );
});
