// The active view's filter clauses as chips, with the add button and, while a
// saved view is modified, the buttons that save or drop the change.

import { Plus } from 'lucide-react';

import { useAppStore } from '../../store/app-store';
import { isFilterProp } from '../session-table/filters';
import { ClauseChip } from './clause-chip';
import { useActiveViewModified, useEffectiveFilters } from './use-home-data';

export function FilterChips() {
  const filters = useEffectiveFilters();
  const modified = useActiveViewModified();
  const toggleFilterOp = useAppStore((s) => s.toggleFilterOp);
  const removeFilterAt = useAppStore((s) => s.removeFilterAt);
  const setModal = useAppStore((s) => s.setModal);
  const saveWorkingToActiveView = useAppStore((s) => s.saveWorkingToActiveView);
  const setWorkingFilters = useAppStore((s) => s.setWorkingFilters);
  if (filters.length === 0 && !modified) return null;
  return (
    <div className="fchips">
      {filters.map((clause, index) => (
        <ClauseChip
          key={`${index}:${clause.prop}:${clause.op}`}
          clause={clause}
          onToggleOp={() => toggleFilterOp(index)}
          // A clause of a property this build does not know opens the first list.
          onEditValues={() =>
            setModal(isFilterProp(clause.prop) ? { kind: 'filter-picker', prop: clause.prop } : { kind: 'filter-picker' })
          }
          onRemove={() => removeFilterAt(index)}
        />
      ))}
      <button type="button" className="fc-add" onClick={() => setModal({ kind: 'filter-picker' })}>
        <Plus size={11} /> фильтр <kbd>F</kbd>
      </button>
      {modified ? (
        <span className="fc-mod">
          изменено
          <button type="button" onClick={() => saveWorkingToActiveView().catch(() => {})}>
            Сохранить в view
          </button>
          <button type="button" onClick={() => setWorkingFilters(null)}>
            Сбросить
          </button>
        </span>
      ) : null}
    </div>
  );
}
