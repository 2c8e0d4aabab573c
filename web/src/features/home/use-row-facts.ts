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
  const keeper = useRowFactsKeeper();
  return useAppStore((s) => keeper(row, s));
}

export type RowFactsKeeper = ReturnType<typeof rowFactsKeeper>;

/** One keeper for the live cells of a row: the first to ask works, the others read. */
export function useRowFactsKeeper(): RowFactsKeeper {
  const [keeper] = useState(rowFactsKeeper);
  return keeper;
}

/** The live texts of one table cell (liveCellProps), the same object while they stay. */
export function useLiveCellProps(
  row: SessionRecord,
  column: ColumnId,
  keeper: RowFactsKeeper,
): Omit<SessionCellProps, 'column' | 'row'> {
  return useAppStore(useShallow((s) => liveCellProps(column, keeper(row, s))));
}
