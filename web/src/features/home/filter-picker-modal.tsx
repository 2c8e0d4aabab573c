// The home screen's filter picker: each value chosen changes the working
// filters behind it at once. A value picked from the first list closes it;
// inside a property it stays open.

import { useAppStore } from '../../store/app-store';
import type { FilterProp } from '../session-table/filters';
import { ModalFrame } from '../shell/modal-frame';
import { FilterPicker } from './filter-picker';
import { useEffectiveFilters } from './use-home-data';

export function FilterPickerModal({ prop }: { prop?: FilterProp }) {
  const filters = useEffectiveFilters();
  const upsertFilter = useAppStore((s) => s.upsertFilter);
  const setModal = useAppStore((s) => s.setModal);
  const close = () => setModal(null);
  return (
    <ModalFrame onClose={close} className="modal">
      <FilterPicker
        filters={filters}
        onUpsert={upsertFilter}
        initialProp={prop}
        onApplied={close}
        onEsc={close}
        onDone={close}
      />
    </ModalFrame>
  );
}
