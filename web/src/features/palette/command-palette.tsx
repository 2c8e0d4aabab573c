import {
  ArrowRight,
  Bug,
  CalendarDays,
  Inbox,
  ListTree,
  Moon,
  Play,
  Plus,
  Search,
  Shield,
  type LucideIcon,
} from 'lucide-react';
import { useState, type KeyboardEvent } from 'react';

import { visiblePaletteCommands, type PaletteCommand, type PaletteCommandId } from './palette-commands';
import { ModalFrame } from '../shell/modal-frame';

const ICONS: Partial<Record<PaletteCommandId, LucideIcon>> = {
  new: Plus,
  'lm-plan': ListTree,
  'lm-triage': Inbox,
  'lm-hunt': Bug,
  'lm-schedule': CalendarDays,
  jump: ArrowRight,
  autonomy: Shield,
  handoff: Moon,
  resume: Play,
};

export interface CommandPaletteProps {
  /** Read once, when the palette mounts. */
  initialQuery?: string;
  onClose: () => void;
  onRun: (command: PaletteCommand) => void;
}

export function CommandPalette({ initialQuery, onClose, onRun }: CommandPaletteProps) {
  const [query, setQuery] = useState(initialQuery ?? '');
  const [selected, setSelected] = useState(0);
  const visible = visiblePaletteCommands(query);

  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    const down = event.key === 'ArrowDown' || (event.ctrlKey && event.key === 'n');
    const up = event.key === 'ArrowUp' || (event.ctrlKey && event.key === 'p');
    if (down) {
      event.preventDefault();
      setSelected((i) => Math.max(0, Math.min(visible.length - 1, i + 1)));
    } else if (up) {
      event.preventDefault();
      setSelected((i) => Math.max(0, i - 1));
    } else if (event.key === 'Enter') {
      event.preventDefault();
      const command = visible[selected];
      if (command !== undefined) onRun(command);
    }
  };

  return (
    <ModalFrame onClose={onClose} className="modal" role="dialog" aria-label="Палитра команд">
      <div className="m-search">
        <Search size={16} />
        <input
          autoFocus
          value={query}
          placeholder="Команда…"
          onChange={(event) => {
            setQuery(event.target.value);
            setSelected(0);
          }}
          onKeyDown={onKeyDown}
        />
        <span className="esc" onClick={onClose}>
          esc
        </span>
      </div>
      <div className="m-list" role="listbox">
        {visible.length === 0 ? (
          <div className="px-3 py-2 text-[13px] text-[var(--text-3)]">Ничего не найдено</div>
        ) : (
          visible.map((command, index) => {
            const Icon = ICONS[command.id];
            return (
              <div
                key={command.id}
                role="option"
                aria-selected={index === selected}
                className={index === selected ? 'm-item on' : 'm-item'}
                onMouseEnter={() => setSelected(index)}
                onClick={() => onRun(command)}
              >
                <span className="m-ic">{Icon ? <Icon size={14} /> : null}</span>
                <div>
                  <span className="m-t">{command.t}</span>
                  <span className="m-s">{command.s}</span>
                </div>
                {command.k ? <span className="m-k">{command.k}</span> : null}
              </div>
            );
          })
        )}
      </div>
    </ModalFrame>
  );
}
