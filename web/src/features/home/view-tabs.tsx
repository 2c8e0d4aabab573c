// The view tabs with their counts, the menu of a saved view, and the button
// that creates a view.

import { Plus } from 'lucide-react';
import { useEffect, useRef } from 'react';
import { useShallow } from 'zustand/react/shallow';

import { useAppStore } from '../../store/app-store';
import type { Modal } from '../../store/app-state';
import { isSystemViewId, systemViews } from '../session-table/system-views';
import { useTabCounts } from './use-home-data';

export type MenuItem = 'rename' | 'filters' | 'delete';

/** The modal a menu item opens for a view. */
export function menuModal(item: MenuItem, viewId: string): Modal {
  if (item === 'delete') return { kind: 'confirm-delete-view', viewId };
  return { kind: 'view-editor', viewId, focus: item === 'rename' ? 'name' : 'filters' };
}

/** The menu item of a key code while a menu is open. */
export function menuItemOfCode(code: string): MenuItem | null {
  if (code === 'KeyR') return 'rename';
  if (code === 'KeyE') return 'filters';
  if (code === 'KeyD') return 'delete';
  return null;
}

function ViewMenu({ onChoose }: { onChoose: (item: MenuItem) => void }) {
  return (
    <div className="vmenu" role="menu">
      <button type="button" role="menuitem" onClick={() => onChoose('rename')}>
        Rename… <kbd>R</kbd>
      </button>
      <button type="button" role="menuitem" onClick={() => onChoose('filters')}>
        Edit filters… <kbd>E</kbd>
      </button>
      <button type="button" role="menuitem" className="danger" onClick={() => onChoose('delete')}>
        Delete <kbd>D</kbd>
      </button>
    </div>
  );
}

export interface ViewTabsProps {
  /** The saved view whose menu is open, or null. */
  menuViewId: string | null;
  setMenuViewId: (id: string | null) => void;
}

export function ViewTabs({ menuViewId, setMenuViewId }: ViewTabsProps) {
  const { views, activeViewId } = useAppStore(useShallow((s) => ({ views: s.views, activeViewId: s.activeViewId })));
  const setActiveView = useAppStore((s) => s.setActiveView);
  const setModal = useAppStore((s) => s.setModal);
  const counts = useTabCounts();
  const menuAnchor = useRef<HTMLSpanElement>(null);

  const tabs = [
    systemViews[0] as { id: string; name: string },
    ...views.map((view) => ({ id: view.id, name: view.name })),
    systemViews[1] as { id: string; name: string },
  ];

  const choose = (item: MenuItem) => {
    if (menuViewId === null) return;
    setMenuViewId(null);
    setModal(menuModal(item, menuViewId));
  };

  // A press outside the tab and its menu closes the menu.
  useEffect(() => {
    if (menuViewId === null) return undefined;
    const onPress = (event: MouseEvent) => {
      if (!(event.target instanceof Node) || !menuAnchor.current?.contains(event.target)) setMenuViewId(null);
    };
    document.addEventListener('mousedown', onPress, true);
    return () => document.removeEventListener('mousedown', onPress, true);
  }, [menuViewId, setMenuViewId]);

  // While a menu is open its keys come first: Escape, R, E and D go no further.
  useEffect(() => {
    if (menuViewId === null) return undefined;
    const onKey = (event: KeyboardEvent) => {
      const { modal, overlay } = useAppStore.getState();
      if (modal !== null || overlay !== null) return;
      const item = event.key === 'Escape' ? null : menuItemOfCode(event.code);
      if (event.key !== 'Escape' && item === null) return;
      event.preventDefault();
      event.stopPropagation();
      if (item === null) setMenuViewId(null);
      else choose(item);
    };
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  });

  return (
    <div className="tabs" role="tablist">
      {tabs.map((tab, index) => {
        const active = tab.id === activeViewId;
        const saved = !isSystemViewId(tab.id);
        const button = (
          <button
            type="button"
            role="tab"
            aria-selected={active}
            className={active ? 'tab on' : 'tab'}
            title={String(index + 1)}
            onClick={() => {
              if (active && saved) {
                setMenuViewId(menuViewId === tab.id ? null : tab.id);
                return;
              }
              setMenuViewId(null);
              setActiveView(tab.id);
            }}
            onContextMenu={(event) => {
              event.preventDefault();
              if (!saved) return;
              if (!active) setActiveView(tab.id);
              setMenuViewId(tab.id);
            }}
          >
            {tab.name} <span className="cnt">{counts.get(tab.id) ?? 0}</span>
          </button>
        );
        if (menuViewId !== tab.id) return <span key={tab.id} className="relative inline-flex">{button}</span>;
        return (
          <span key={tab.id} className="relative inline-flex" ref={menuAnchor}>
            {button}
            <ViewMenu onChoose={choose} />
          </span>
        );
      })}
      <button
        type="button"
        className="tab"
        title="Создать view (⌥V): имя → фильтры"
        onClick={() => {
          setMenuViewId(null);
          setModal({ kind: 'view-editor' });
        }}
      >
        <Plus size={13} />
      </button>
    </div>
  );
}
