// A field that edits a list as text. While focused it holds the text as typed,
// so a line break or comma after the last item survives until the next item is
// written; the list is parsed from the text when the field loses focus.

import { useState } from 'react';

interface ListFieldProps {
  items: string[];
  join: (items: string[]) => string;
  parse: (text: string) => string[];
  onCommit: (items: string[]) => void;
  disabled: boolean;
  className: string;
  /** A text area with rows counted from the items, else a one-line field. */
  rows?: (itemCount: number) => number;
}

function sameItems(a: readonly string[], b: readonly string[]): boolean {
  return a.length === b.length && a.every((item, i) => item === b[i]);
}

export function ListField({ items, join, parse, onCommit, disabled, className, rows }: ListFieldProps) {
  const [editing, setEditing] = useState<string | null>(null);
  const text = editing ?? join(items);
  const common = {
    className,
    value: text,
    disabled,
    onFocus: () => setEditing(join(items)),
    onChange: (e: { target: { value: string } }) => setEditing(e.target.value),
    onBlur: () => {
      if (editing === null) return;
      setEditing(null);
      const parsed = parse(editing);
      if (!sameItems(parsed, items)) onCommit(parsed);
    },
  };
  if (rows) return <textarea {...common} rows={rows(parse(text).length)} />;
  return <input type="text" {...common} />;
}
