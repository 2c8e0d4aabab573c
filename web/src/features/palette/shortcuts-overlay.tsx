import { Dot, Search, X } from 'lucide-react';
import { useState } from 'react';

import { filterShortcuts } from './shortcut-help';

/** The help table of every shortcut, filtered by its search field. */
export function ShortcutsOverlay({ onClose }: { onClose: () => void }) {
  const [search, setSearch] = useState('');
  const sections = filterShortcuts(search);
  return (
    <div className="sc-overlay" onMouseDown={onClose}>
      <div className="sc-panel" role="dialog" aria-label="Шорткаты" onMouseDown={(e) => e.stopPropagation()}>
        <div className="sc-head">
          <Dot size={18} color="var(--accent)" />
          <span>Шорткаты</span>
          <span className="spacer" />
          <button type="button" className="sc-close" title="Закрыть" aria-label="Закрыть" onClick={onClose}>
            <X size={14} />
          </button>
        </div>
        <div className="sc-search">
          <Search size={14} />
          <input
            autoFocus
            value={search}
            placeholder="Поиск шортката…"
            onChange={(event) => setSearch(event.target.value)}
          />
        </div>
        <div className="sc-list">
          {sections.map((section) => (
            <section key={section.sec}>
              <div className="sc-sec">{section.sec}</div>
              {section.items.map((item) => (
                <div key={item.lab} className="sc-item">
                  <span>{item.lab}</span>
                  <span>
                    {item.keys.map((cap, i) => (
                      <kbd key={i} className="kbd-chip">
                        {cap}
                      </kbd>
                    ))}
                  </span>
                </div>
              ))}
            </section>
          ))}
        </div>
      </div>
    </div>
  );
}
