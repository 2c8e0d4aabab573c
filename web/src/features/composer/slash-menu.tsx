// The slash menu above the composer: one row per command, the name with its
// argument hint and the description below. A press picks a row without
// taking the focus from the text field.

import type { SlashCommand } from './slash-commands';
import { useRowInView } from './use-row-in-view';

export interface SlashMenuProps {
  items: readonly SlashCommand[];
  sel: number;
  onHover: (index: number) => void;
  onPick: (entry: SlashCommand) => void;
}

export function SlashMenu({ items, sel, onHover, onPick }: SlashMenuProps) {
  const list = useRowInView(sel);

  return (
    <div className="slash-menu">
      <div className="m-list" role="listbox" aria-label="Команды" ref={list}>
        {items.map((entry, index) => (
          <div
            key={entry.name}
            role="option"
            aria-selected={index === sel}
            className={index === sel ? 'm-item on' : 'm-item'}
            onMouseEnter={() => onHover(index)}
            onMouseDown={(event) => {
              event.preventDefault();
              onPick(entry);
            }}
          >
            <div>
              <span className="m-t">
                {entry.name}
                {entry.hint !== null ? <span className="sm-hint"> {entry.hint}</span> : null}
              </span>
              {entry.desc !== null ? <span className="m-s">{entry.desc}</span> : null}
            </div>
          </div>
        ))}
      </div>
    </div>
  );
}
