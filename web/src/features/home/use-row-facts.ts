// A row's live texts are read from the store where they are shown (a board
// card, a table row's live cells), so that a snapshot or a clock tick draws
// again only what shows a changed text, not the table or the board around it.

import { useState } from 'react';
import { useShallow } from 'zustand/react/shallow';

import { useAppStore } from '../../store/app-store';
import type { SessionRecord } from '../../types/records';
import type { ColumnId } from '../session-table/columns';
import { rowFactsKeeper, type RowFacts } from './row-facts';
import { liveCellProps, type SessionCellProps } from './session-cell';

export function useRowFacts(row: SessionRecord): RowFacts {
  const [keeper] = useState(rowFactsKeeper);
  return useAppStore((s) => keeper(row, s));
}

/** The live texts of one table cell (liveCellProps), the same object while they stay. */
export function useLiveCellProps(row: SessionRecord, column: ColumnId): Omit<SessionCellProps, 'column' | 'row'> {
  const [keeper] = useState(rowFactsKeeper);
  return useAppStore(useShallow((s) => liveCellProps(column, keeper(row, s))));
}
