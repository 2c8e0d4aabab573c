// A folder field with completion of its sub-folders through list_dirs.

import { Folder } from 'lucide-react';
import { useEffect, useState, type KeyboardEvent } from 'react';

import { useLatestRequest } from '../../components/use-latest-request';
import { api } from '../../lib/api';
import { completionPaths, lastPathSegment } from '../../lib/folder-paths';

const COMPLETION_PAUSE_MS = 120;
const COMPLETIONS_SHOWN = 5;

export interface PathInputProps {
  value: string;
  onChange: (text: string) => void;
  onSubmit?: () => void;
  placeholder?: string;
  autoFocus?: boolean;
}

export function PathInput({ value, onChange, onSubmit, placeholder = 'Путь к папке…', autoFocus }: PathInputProps) {
  const [paths, setPaths] = useState<string[]>([]);
  const [selected, setSelected] = useState(0);

  const completion = useLatestRequest(COMPLETION_PAUSE_MS, {
    run: async (typed: string) => ({ typed, answer: await api.listDirs(typed) }),
    onAnswer: ({ typed, answer }) => {
      setPaths(completionPaths(answer, typed, COMPLETIONS_SHOWN));
      setSelected(0);
    },
    onFailure: () => setPaths([]),
  });
  useEffect(() => completion.request(value), [completion, value]);

  const choose = (path: string) => onChange(`${path}/`);

  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    const count = paths.length;
    const ctrl = event.ctrlKey && !event.metaKey && !event.altKey;
    if (event.key === 'ArrowDown' || (ctrl && event.key === 'n')) {
      event.preventDefault();
      if (count > 0) setSelected((selected + 1) % count);
    } else if (event.key === 'ArrowUp' || (ctrl && event.key === 'p')) {
      event.preventDefault();
      if (count > 0) setSelected((selected - 1 + count) % count);
    } else if (event.key === 'Tab') {
      const path = paths[selected];
      if (path === undefined) return;
      event.preventDefault();
      choose(path);
    } else if (event.key === 'Enter' && !event.metaKey && !event.ctrlKey) {
      event.preventDefault();
      onSubmit?.();
    }
  };

  return (
    <div className="pi-wrap">
      <input
        className="ve-input"
        autoFocus={autoFocus}
        spellCheck={false}
        placeholder={placeholder}
        value={value}
        onChange={(event) => onChange(event.target.value)}
        onKeyDown={onKeyDown}
      />
      {paths.length > 0 && (
        <div className="pi-drop" role="listbox">
          {paths.map((path, index) => (
            <button
              key={path}
              type="button"
              role="option"
              aria-selected={index === selected}
              className={index === selected ? 'pi-item sel' : 'pi-item'}
              title={path}
              tabIndex={-1}
              onMouseEnter={() => setSelected(index)}
              onMouseDown={(event) => {
                event.preventDefault();
                choose(path);
              }}
            >
              <Folder size={13} />
              <span className="pi-name">{lastPathSegment(path)}</span>
              <span className="pi-path">
                <bdi>{path}</bdi>
              </span>
            </button>
          ))}
          <div className="pi-hint">
            <kbd className="kbd-chip">Tab</kbd> дополнить · <kbd className="kbd-chip">↵</kbd> выбрать папку
          </div>
        </div>
      )}
    </div>
  );
}
