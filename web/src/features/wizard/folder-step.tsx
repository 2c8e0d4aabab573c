// Step 1: the folder to work in, with completion of its sub-folders.

import { Folder } from 'lucide-react';
import type { KeyboardEvent, Ref } from 'react';

import type { FolderCompletion } from './folder-completions';
import { Cap, keepFocus, StepQuestion, StepTip } from './wizard-parts';

export interface FolderStepProps {
  inputRef: Ref<HTMLInputElement>;
  folder: string;
  completions: readonly FolderCompletion[];
  selected: number;
  onFolder: (text: string) => void;
  onSelect: (index: number) => void;
  onNext: () => void;
}

export function FolderStep({ inputRef, folder, completions, selected, onFolder, onSelect, onNext }: FolderStepProps) {
  const complete = (path: string) => onFolder(`${path}/`);

  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    const current = completions[selected];
    if (event.key === 'Tab') {
      if (current === undefined) return;
      event.preventDefault();
      complete(current.path);
    } else if (event.key === 'ArrowDown') {
      event.preventDefault();
      onSelect(Math.min(selected + 1, completions.length - 1));
    } else if (event.key === 'ArrowUp') {
      event.preventDefault();
      onSelect(Math.max(selected - 1, 0));
    } else if (event.key === 'Enter') {
      event.preventDefault();
      onNext();
    }
  };

  return (
    <div className="cv-step">
      <StepQuestion icon={<Folder size={14} />}>Где создать сессию?</StepQuestion>
      <input
        ref={inputRef}
        className="cv-input"
        aria-label="Папка"
        spellCheck={false}
        placeholder="~/dev/…"
        value={folder}
        onChange={(event) => onFolder(event.target.value)}
        onKeyDown={onKeyDown}
      />
      <div className="cv-list" role="listbox" aria-label="Папки">
        {completions.map((entry, index) => (
          <div
            key={entry.path}
            className={`cv-row dir${index === selected ? ' active' : ''}`}
            role="option"
            aria-selected={index === selected}
            onMouseDown={(event) => {
              keepFocus(event);
              complete(entry.path);
            }}
          >
            <span className="cv-row-ic k-dir">
              <Folder size={13} />
            </span>
            <span className="cv-row-name">{entry.name}</span>
            <span className="cv-row-path">
              <bdi>{entry.path}</bdi>
            </span>
          </div>
        ))}
        {completions.length === 0 && (
          <div className="cv-empty">
            конец дерева · <Cap>↩</Cap> дальше
          </div>
        )}
      </div>
      <StepTip>
        <Cap>Tab</Cap> дополнить · <Cap>↑↓</Cap> выбрать · <Cap>↩</Cap> подтвердить путь
      </StepTip>
    </div>
  );
}
