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
  // The text being typed, with the list it started from: when the list is
  // replaced from outside (a new proposal), the typed text belonged to the old
  // one and is dropped instead of being written over the new list.
  const [editing, setEditing] = useState<{ text: string; base: string[] } | null>(null);
  const live = editing !== null && editing.base === items ? editing : null;
  const text = live ? live.text : join(items);
  const common = {
    className,
    value: text,
    disabled,
    onFocus: () => setEditing({ text: join(items), base: items }),
    onChange: (e: { target: { value: string } }) => setEditing({ text: e.target.value, base: items }),
    onBlur: () => {
      setEditing(null);
      // Untouched text stores nothing: an agent's item that holds a separator
      // itself stays one item until the operator edits the field.
      if (live === null || live.text === join(items)) return;
      const parsed = parse(live.text);
      if (!sameItems(parsed, items)) onCommit(parsed);
    },
  };
  if (rows) return <textarea {...common} rows={rows(parse(text).length)} />;
  return <input type="text" {...common} />;
}
