// The fuzzy filter picker: first a property (or straight a value of any
// property), then the values of that property, each toggled in its clause.

import { Check, Search } from 'lucide-react';
import { useEffect, useMemo, useRef, useState, type KeyboardEvent as ReactKeyboardEvent } from 'react';
import { useShallow } from 'zustand/react/shallow';

import { useAppStore } from '../../store/app-store';
import { filterCandidates, type FilterClause, type FilterProp } from '../session-table/filters';
import { addedToIn, currentClause, pickerItems, propLabel, toggledValues, type PickerItem } from './filter-picker-model';

export interface FilterPickerProps {
  filters: readonly FilterClause[];
  onUpsert: (clause: FilterClause) => void;
  initialProp?: FilterProp;
  onApplied?: () => void;
  onEsc?: () => void;
  onDone?: () => void;
}

/** The values offered per property, computed once per property while the inputs stay. */
function useCandidates(): (prop: FilterProp) => readonly string[] {
  const { rows, live, linearValues } = useAppStore(
    useShallow((s) => ({ rows: s.rows, live: s.live, linearValues: s.linearValues })),
  );
  return useMemo(() => {
    const cache = new Map<FilterProp, string[]>();
    return (prop: FilterProp) => {
      let values = cache.get(prop);
      if (values === undefined) {
        values = filterCandidates(prop, rows, live, linearValues);
        cache.set(prop, values);
      }
      return values;
    };
  }, [rows, live, linearValues]);
}

/** A property by its label; a value alone inside a property, else "Label › value". */
function itemText(item: PickerItem, inProp: boolean): string {
  if (item.kind === 'prop') return item.label;
  return inProp ? item.value : `${item.label} › ${item.value}`;
}

export function FilterPicker({ filters, onUpsert, initialProp, onApplied, onEsc, onDone }: FilterPickerProps) {
  const [prop, setProp] = useState<FilterProp | null>(initialProp ?? null);
  const [query, setQuery] = useState('');
  const [selected, setSelected] = useState(0);
  const [moved, setMoved] = useState(false);
  const field = useRef<HTMLInputElement>(null);
  const candidatesOf = useCandidates();
  const items = useMemo(() => pickerItems(prop, query, candidatesOf), [prop, query, candidatesOf]);
  const clause = prop === null ? null : currentClause(filters, prop);

  useEffect(() => {
    field.current?.focus();
  }, [prop]);

  const changeQuery = (text: string) => {
    setQuery(text);
    setSelected(0);
    setMoved(false);
  };

  const choose = (item: PickerItem | undefined) => {
    if (item === undefined) return;
    if (prop !== null && clause !== null && item.kind === 'value') {
      onUpsert({ prop, op: clause.op, values: toggledValues(clause.values, item.value) });
      return;
    }
    if (item.kind === 'prop') {
      setProp(item.prop);
      changeQuery('');
      return;
    }
    onUpsert(addedToIn(filters, item.prop, item.value));
    onApplied?.();
  };

  const onKeyDown = (event: ReactKeyboardEvent<HTMLInputElement>) => {
    const down = event.key === 'ArrowDown' || (event.ctrlKey && (event.key === 'n' || event.key === 'N'));
    const up = event.key === 'ArrowUp' || (event.ctrlKey && (event.key === 'p' || event.key === 'P'));
    if (down || up) {
      event.preventDefault();
      setMoved(true);
      setSelected((index) => (down ? Math.min(Math.max(0, items.length - 1), index + 1) : Math.max(0, index - 1)));
      return;
    }
    const space = event.key === ' ' && prop !== null && query === '';
    if (event.key !== 'Enter' && !space) return;
    event.preventDefault();
    if (event.key === 'Enter' && query.trim() === '' && !moved && onDone !== undefined) {
      onDone();
      return;
    }
    choose(items[selected]);
  };

  return (
    <>
      <div className="m-search">
        <Search size={16} />
        {prop !== null ? <span className="m-k">{propLabel(prop)}</span> : null}
        <input
          ref={field}
          value={query}
          placeholder={prop !== null ? 'Значение…' : 'Add filter…'}
          aria-label={prop !== null ? 'Значение…' : 'Add filter…'}
          onChange={(event) => changeQuery(event.target.value)}
          onKeyDown={onKeyDown}
        />
        {onEsc !== undefined ? (
          <button type="button" className="esc" onClick={onEsc}>
            esc
          </button>
        ) : null}
      </div>
      <div className="m-list" role="listbox">
        {items.length === 0 ? <div className="m-s">Ничего не найдено</div> : null}
        {items.map((item, index) => {
          const checked = item.kind === 'value' && clause !== null && clause.values.includes(item.value);
          return (
            <div
              key={`${item.kind}:${item.prop}:${item.kind === 'value' ? item.value : ''}`}
              role="option"
              aria-selected={index === selected}
              className={index === selected ? 'm-item on' : 'm-item'}
              onMouseMove={() => {
                if (index !== selected) setSelected(index);
              }}
              onClick={() => {
                setSelected(index);
                choose(item);
              }}
            >
              <span className="m-ic">
                {prop === null ? <Search size={13} /> : checked ? <Check size={13} /> : null}
              </span>
              <span className="m-t">
                {itemText(item, prop !== null)}
              </span>
            </div>
          );
        })}
      </div>
    </>
  );
}
