// The home screen: the view tabs, the filter chips, the sessions of the
// active view as a table or a board, the view panel, and the footer.
//
// Each part subscribes to what it shows, so a snapshot or a clock tick draws
// only the parts that depend on it.

import { Plus, SlidersHorizontal } from 'lucide-react';
import { memo, useCallback, useEffect, useState } from 'react';

import { useAppStore } from '../../store/app-store';
import { Board } from './board';
import { FilterChips } from './filter-chips';
import { HomeFooter } from './home-footer';
import { SessionTable } from './session-table';
import { useDisplayGroups, useDisplayRows } from './use-home-data';
import { useViewMenuKey } from './use-view-menu-key';
import { ViewInspector } from './view-inspector';
import { ViewTabs } from './view-tabs';

const HeaderButtons = memo(function HeaderButtons() {
  const inspector = useAppStore((s) => s.inspector);
  const toggleInspector = useAppStore((s) => s.toggleInspector);
  const setModal = useAppStore((s) => s.setModal);
  return (
    <>
      <button
        type="button"
        className={inspector ? 'insp-btn on' : 'insp-btn'}
        title="Настройка вида · ⇧V"
        onClick={toggleInspector}
      >
        <SlidersHorizontal size={14} /> Вид
      </button>
      <button type="button" className="create-btn" onClick={() => setModal({ kind: 'create' })}>
        <Plus size={14} /> Create <kbd>C</kbd>
      </button>
    </>
  );
});

/** The sessions of the active view, as a table or a board. */
function HomeBody() {
  const mode = useAppStore((s) => s.display.mode);
  const editingId = useAppStore((s) => s.editingId);
  const setEditing = useAppStore((s) => s.setEditing);
  const groups = useDisplayGroups();
  const rows = useDisplayRows(groups);

  // A row that left the list can no longer be renamed; the keys would stay blocked.
  useEffect(() => {
    if (editingId !== null && !rows.some((row) => row.id === editingId)) setEditing(null);
  }, [editingId, rows, setEditing]);

  return mode === 'board' ? <Board groups={groups} /> : <SessionTable groups={groups} />;
}

export function Home() {
  const [menuViewId, setMenuViewId] = useState<string | null>(null);
  const activeViewId = useAppStore((s) => s.activeViewId);
  const blocked = useAppStore((s) => s.modal !== null || s.overlay !== null);
  const inspector = useAppStore((s) => s.inspector);

  // A menu belongs to its view, and gives way to a modal or the overlay.
  useEffect(() => {
    if (menuViewId !== null && (menuViewId !== activeViewId || blocked)) setMenuViewId(null);
  }, [menuViewId, activeViewId, blocked]);

  const toggleMenu = useCallback((viewId: string) => setMenuViewId((open) => (open === viewId ? null : viewId)), []);
  useViewMenuKey(toggleMenu);

  return (
    <div className="home">
      <div className="home-head">
        <ViewTabs menuViewId={menuViewId} setMenuViewId={setMenuViewId} />
        <span className="spacer" />
        <HeaderButtons />
      </div>
      <FilterChips />
      <div className="with-insp">
        <HomeBody />
        {inspector ? <ViewInspector /> : null}
      </div>
      <HomeFooter />
    </div>
  );
}
