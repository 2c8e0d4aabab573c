// The side panel "Вид": table or board, grouping, order, and the columns or
// card properties of the active view. Every change goes into the store's
// display, which saves it for the view after a pause.

import { Kanban, List, SlidersHorizontal, X } from 'lucide-react';
import type { ReactNode } from 'react';

import { useAppStore } from '../../store/app-store';
import { groupingChoices, orderChoices } from '../session-table/groupings';
import { CardProperties } from './card-properties';
import { ColumnList } from './column-list';

function Section({ caption, children }: { caption: string; children: ReactNode }) {
  return (
    <div className="insp-sec">
      <div className="lab">{caption}</div>
      {children}
    </div>
  );
}

export function ViewInspector() {
  const display = useAppStore((s) => s.display);
  const setDisplay = useAppStore((s) => s.setDisplay);
  const toggleInspector = useAppStore((s) => s.toggleInspector);
  const board = display.mode === 'board';
  return (
    <aside className="insp">
      <div className="insp-h">
        <SlidersHorizontal size={14} />
        <span>Вид</span>
        <span className="spacer" />
        <button type="button" title="Скрыть панель · ⇧V" onClick={toggleInspector}>
          <X size={14} />
        </button>
      </div>
      <div className="insp-body">
        <Section caption="Раскладка">
          <div className="seg">
            <button type="button" className={board ? undefined : 'on'} onClick={() => setDisplay({ mode: 'list' })}>
              <List size={13} /> Список
            </button>
            <button type="button" className={board ? 'on' : undefined} onClick={() => setDisplay({ mode: 'board' })}>
              <Kanban size={13} /> Доска
            </button>
          </div>
        </Section>
        <Section caption="Группировка">
          <div className="gseg">
            {groupingChoices.map((choice) => (
              <button
                key={choice.id}
                type="button"
                className={display.group === choice.id ? 'on' : undefined}
                onClick={() => setDisplay({ group: choice.id })}
              >
                {choice.label}
              </button>
            ))}
          </div>
        </Section>
        {board ? null : (
          <Section caption="Порядок внутри групп">
            <div className="gseg">
              {orderChoices.map((choice) => (
                <button
                  key={choice.id}
                  type="button"
                  className={display.order === choice.id ? 'on' : undefined}
                  onClick={() => setDisplay({ order: choice.id })}
                >
                  {choice.label}
                </button>
              ))}
            </div>
          </Section>
        )}
        {board ? (
          <Section caption="Свойства карточек">
            <CardProperties cols={display.cols} />
          </Section>
        ) : (
          <Section caption="Колонки">
            <ColumnList cols={display.cols} />
          </Section>
        )}
      </div>
    </aside>
  );
}
