// Step 4: the Linear target, from the tree or an issue key looked up in Linear.

import { CornerDownLeft, FileText, Search, Target } from 'lucide-react';
import type { KeyboardEvent, Ref } from 'react';

import { kindLabels, type FlatTreeRow, type TargetRow } from './linear-targets';
import { Cap, keepFocus, StepQuestion } from './wizard-parts';

export interface TargetStepProps {
  inputRef: Ref<HTMLInputElement>;
  query: string;
  rows: readonly TargetRow[];
  selected: number;
  required: boolean;
  treeLoaded: boolean;
  loadError: string | null;
  /** The key being looked up, while its answer is awaited. */
  lookingUp: string | null;
  onQuery: (text: string) => void;
  onSelect: (index: number) => void;
  onChoose: (row: TargetRow) => void;
  /** Enter with no row: create without target. */
  onCreateWithout: () => void;
}

function FreeTag({ free }: { free: boolean | null }) {
  if (free === null) return null;
  return <span className={`cv-avail avail ${free ? 'free' : 'busy'}`}>{free ? 'свободна' : 'занята'}</span>;
}

function TreeRowBody({ row }: { row: FlatTreeRow }) {
  return (
    <>
      <span className={`cv-row-ic k-${row.kind}`}>
        {row.kind === 'issue' ? <FileText size={13} /> : <Target size={13} />}
      </span>
      <span className="cv-row-name">{row.name}</span>
      <span className="cv-row-meta">{row.parent}</span>
      {row.kind === 'issue' && <FreeTag free={row.free} />}
      <span className={`cv-kpill k-${row.kind}`}>{kindLabels[row.kind]}</span>
      <span className="cv-row-key">{row.key}</span>
    </>
  );
}

function NoTargetRowBody() {
  return (
    <>
      <span className="cv-row-ic">
        <CornerDownLeft size={13} />
      </span>
      <span className="cv-row-name">Без цели — создать сразу</span>
      <Cap>↩</Cap>
    </>
  );
}

export function TargetStep(props: TargetStepProps) {
  const { inputRef, query, rows, selected, required, treeLoaded, loadError, lookingUp } = props;

  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === 'ArrowDown') {
      event.preventDefault();
      props.onSelect(Math.min(selected + 1, rows.length - 1));
    } else if (event.key === 'ArrowUp') {
      event.preventDefault();
      props.onSelect(Math.max(selected - 1, 0));
    } else if (event.key === 'Enter') {
      event.preventDefault();
      const row = rows[selected];
      if (row !== undefined) props.onChoose(row);
      else if (!required) props.onCreateWithout();
    }
  };

  return (
    <div className="cv-step">
      <StepQuestion icon={<Target size={14} />}>
        Цель Linear {required ? <span className="cv-req">обязательна</span> : <span className="cv-opt">необязательно</span>}
      </StepQuestion>
      <div className="cv-search">
        <Search size={14} />
        <input
          ref={inputRef}
          className="cv-input"
          aria-label="Цель Linear"
          spellCheck={false}
          placeholder="имя или номер — DRAVO-590…"
          value={query}
          onChange={(event) => props.onQuery(event.target.value)}
          onKeyDown={onKeyDown}
        />
      </div>
      {loadError !== null && <div className="cv-empty cv-load-error">{loadError}</div>}
      {loadError === null && !treeLoaded && (
        <div className="cv-empty">
          <span className="spin" /> дерево Linear загружается…
        </div>
      )}
      {lookingUp !== null && (
        <div className="cv-empty">
          <span className="spin" /> ищу {lookingUp} в Linear…
        </div>
      )}
      <div className="cv-list sm" role="listbox" aria-label="Цели">
        {rows.map((row, index) => (
          <div
            key={row.kind === 'none' ? 'none' : `${row.parent}/${row.kind}/${row.key}/${index}`}
            className={`cv-row${index === selected ? ' active' : ''}`}
            role="option"
            aria-selected={index === selected}
            onMouseDown={(event) => {
              keepFocus(event);
              props.onChoose(row);
            }}
          >
            {row.kind === 'none' ? <NoTargetRowBody /> : <TreeRowBody row={row} />}
          </div>
        ))}
      </div>
      {treeLoaded && rows.length === 0 && lookingUp === null && (
        <div className="cv-empty">ничего не найдено{required ? ' · нужна цель' : ''}</div>
      )}
    </div>
  );
}
