// What an Edit call changed, as a unified or a side-by-side line diff. The
// layout belongs to this one view and is not stored.

import { Fragment, useMemo, useState } from 'react';

import { computeDiff, type DiffHunk, type DiffRow } from './compute-diff';

export type DiffLayout = 'unified' | 'split';

const MINUS = '\u2212';

const LAYOUTS: readonly { layout: DiffLayout; label: string }[] = [
  { layout: 'unified', label: 'Unified' },
  { layout: 'split', label: 'Split' },
];

function LineText({ row }: { row: DiffRow }) {
  if (row.words === undefined || row.kind === 'ctx') return <>{row.text}</>;
  const mark = row.kind === 'del' ? 'w-del' : 'w-add';
  return (
    <>
      {row.words.map((span, index) =>
        span.changed ? (
          <span key={index} className={mark}>
            {span.text}
          </span>
        ) : (
          <Fragment key={index}>{span.text}</Fragment>
        ),
      )}
    </>
  );
}

/** The gutter: the change's sign, or the line number of the side shown. */
function gutterOf(row: DiffRow, side: 'old' | 'new'): string {
  if (row.kind === 'add') return '+';
  if (row.kind === 'del') return MINUS;
  return String((side === 'old' ? row.oldN : row.newN) ?? '');
}

function Line({ row, side }: { row: DiffRow; side: 'old' | 'new' }) {
  const className = row.kind === 'ctx' ? 'ln' : `ln ${row.kind}`;
  return (
    <div className={className}>
      <span className="gut">{gutterOf(row, side)}</span>
      <span className="tx">
        <LineText row={row} />
      </span>
    </div>
  );
}

function UnifiedBody({ hunks }: { hunks: readonly DiffHunk[] }) {
  return (
    <div className="diff">
      {hunks.map((hunk, h) => (
        <Fragment key={h}>
          <div className="hunk">{hunk.head}</div>
          {hunk.lines.map((row, r) => (
            <Line key={r} row={row} side="old" />
          ))}
        </Fragment>
      ))}
    </div>
  );
}

/**
 * One side of the split layout. The sides are independent lists, not padded
 * to line up: a hunk with more deletions than additions makes the left longer.
 */
function SplitSide({ hunks, side }: { hunks: readonly DiffHunk[]; side: 'old' | 'new' }) {
  const hidden = side === 'old' ? 'add' : 'del';
  return (
    <div className={side === 'old' ? 'side-l' : undefined}>
      {hunks.map((hunk, h) => (
        <Fragment key={h}>
          <div className="hunk">{side === 'old' ? hunk.head : ' '}</div>
          {hunk.lines.map((row, r) => (row.kind === hidden ? null : <Line key={r} row={row} side={side} />))}
        </Fragment>
      ))}
    </div>
  );
}

export function DiffView({ oldText, newText }: { oldText: string; newText: string }) {
  const [layout, setLayout] = useState<DiffLayout>('unified');
  // Switching the layout reuses the diff; only new texts compute it again.
  const diff = useMemo(() => computeDiff(oldText, newText), [oldText, newText]);

  return (
    <div>
      <div className="diff-head">
        <span className="diff-title">изменения</span>
        <span className="diff-counters">
          <span className="cnt-add">+{diff.added}</span>
          <span>/</span>
          <span className="cnt-del">
            {MINUS}
            {diff.removed}
          </span>
        </span>
        <div className="seg">
          {LAYOUTS.map((option) => (
            <button
              key={option.layout}
              type="button"
              className={option.layout === layout ? 'on' : undefined}
              onClick={() => setLayout(option.layout)}
            >
              {option.label}
            </button>
          ))}
        </div>
      </div>
      {layout === 'unified' ? (
        <UnifiedBody hunks={diff.hunks} />
      ) : (
        <div className="diff diff-split">
          <SplitSide hunks={diff.hunks} side="old" />
          <SplitSide hunks={diff.hunks} side="new" />
        </div>
      )}
    </div>
  );
}
