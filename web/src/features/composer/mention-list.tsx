// The file list of a mention: one button per entry of the session's folder,
// with its key hints below. A press inserts the entry without taking the
// focus from the text field.

import { File, Folder } from 'lucide-react';
import type { WorkspaceFile } from '../../types/records';
import { useRowInView } from './use-row-in-view';

export interface MentionListProps {
  results: readonly WorkspaceFile[];
  selected: number;
  onHover: (index: number) => void;
  onInsert: (entry: WorkspaceFile) => void;
}

export function MentionList({ results, selected, onHover, onInsert }: MentionListProps) {
  const list = useRowInView(selected);

  return (
    <div className="mention-pop" role="listbox" aria-label="Файлы" ref={list}>
      {results.map((entry, index) => (
        <button
          key={entry.rel_path}
          type="button"
          role="option"
          aria-selected={index === selected}
          className={index === selected ? 'pi-item sel' : 'pi-item'}
          title={entry.rel_path}
          onMouseEnter={() => onHover(index)}
          onMouseDown={(event) => {
            event.preventDefault();
            onInsert(entry);
          }}
        >
          {entry.is_dir ? <Folder size={13} /> : <File size={13} />}
          <span className="pi-name">{entry.name}</span>
          <span className="pi-path">
            <bdi>{entry.rel_path}</bdi>
          </span>
        </button>
      ))}
      <div className="pi-hint">
        <kbd className="kbd-chip">↑↓</kbd>
        {' выбор · '}
        <kbd className="kbd-chip">↵</kbd>
        {' вставить · '}
        <kbd className="kbd-chip">esc</kbd>
        {' закрыть'}
      </div>
    </div>
  );
}
