// The inline rename box of a row's title. Enter or leaving the box commits the
// trimmed text (the old title when it is blank); Escape cancels and commits
// nothing. Its keys and clicks stay inside it.

import { useEffect, useRef, useState } from 'react';

import { useAppStore } from '../../store/app-store';

export function RowRename({ id, title }: { id: string; title: string }) {
  const [text, setText] = useState(title);
  const commitRename = useAppStore((s) => s.commitRename);
  const setEditing = useAppStore((s) => s.setEditing);
  const input = useRef<HTMLInputElement>(null);
  // "open" until a commit is under way or the box was cancelled; a failed
  // commit opens it again, so Enter or leaving tries once more.
  const phase = useRef<'open' | 'committing' | 'closed'>('open');

  // Focused once the key that opened the box is over: focused at once, the
  // box would receive that very key's character.
  useEffect(() => {
    const timer = setTimeout(() => {
      input.current?.focus();
      input.current?.select();
    }, 0);
    return () => clearTimeout(timer);
  }, []);

  const commit = () => {
    if (phase.current !== 'open') return;
    phase.current = 'committing';
    const trimmed = text.trim();
    commitRename(id, trimmed === '' ? title : trimmed).then(
      () => {
        phase.current = 'closed';
      },
      () => {
        phase.current = 'open';
      },
    );
  };

  return (
    <input
      ref={input}
      className="row-rename"
      aria-label="Новое название"
      value={text}
      onChange={(event) => setText(event.target.value)}
      onBlur={commit}
      onClick={(event) => event.stopPropagation()}
      onMouseDown={(event) => event.stopPropagation()}
      onKeyDown={(event) => {
        event.stopPropagation();
        if (event.key === 'Enter') {
          event.preventDefault();
          commit();
        } else if (event.key === 'Escape') {
          event.preventDefault();
          phase.current = 'closed';
          setEditing(null);
        }
      }}
    />
  );
}
