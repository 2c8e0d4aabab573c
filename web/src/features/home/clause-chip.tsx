// One filter clause as a chip: property, operator, values, remove.

import { X } from 'lucide-react';

import type { FilterClause } from '../session-table/filters';
import { propLabel } from './filter-picker-model';

export const opText = (op: string) => (op === 'not_in' ? 'is not' : 'is any of');

export interface ClauseChipProps {
  clause: FilterClause;
  onRemove: () => void;
  /** Flips the operator; without it the operator is plain text. */
  onToggleOp?: () => void;
  /** Opens the values in the picker; without it they are plain text. */
  onEditValues?: () => void;
}

export function ClauseChip({ clause, onRemove, onToggleOp, onEditValues }: ClauseChipProps) {
  const values = clause.values.join(', ');
  return (
    <span className="fchip">
      <span className="fc-prop">{propLabel(clause.prop)}</span>
      {onToggleOp !== undefined ? (
        <button type="button" className="fc-op" title="Переключить оператор" onClick={onToggleOp}>
          {opText(clause.op)}
        </button>
      ) : (
        <span className="fc-op">{opText(clause.op)}</span>
      )}
      {onEditValues !== undefined ? (
        <button type="button" className="fc-vals" title="Править значения" onClick={onEditValues}>
          {values}
        </button>
      ) : (
        <span className="fc-vals">{values}</span>
      )}
      <button type="button" className="fc-x" title="Снять фильтр" onClick={onRemove}>
        <X size={11} />
      </button>
    </span>
  );
}
