// The modal that creates a saved view or edits one: a name, then its filter
// clauses, tried locally until Save writes them.

import { Layers2 } from 'lucide-react';
import { useEffect, useRef, useState, type KeyboardEvent as ReactKeyboardEvent } from 'react';

import { isTypingTarget } from '../../app/platform';
import { failureText } from '../../lib/bridge';
import { useAppStore } from '../../store/app-store';
import type { FilterClause } from '../session-table/filters';
import { ModalFrame } from '../shell/modal-frame';
import { ClauseChip } from './clause-chip';
import { FilterPicker } from './filter-picker';
import { editorStart, localUpsert, viewToSave, withoutClause } from './view-editor-model';

export type EditorStep = 'name' | 'filters';

export interface ViewEditorProps {
  viewId?: string;
  focus?: EditorStep;
}

function startOf(viewId: string | undefined) {
  const s = useAppStore.getState();
  return editorStart(viewId, s.views, s.activeViewId, s.workingFilters, s.effectiveFilters());
}

export function ViewEditor({ viewId, focus }: ViewEditorProps) {
  // Read once, when the editor opens.
  const [start] = useState(() => startOf(viewId));
  const [name, setName] = useState(start.name);
  const [clauses, setClauses] = useState<FilterClause[]>(start.clauses);
  const [step, setStep] = useState<EditorStep>(focus === 'filters' ? 'filters' : 'name');
  const nameField = useRef<HTMLInputElement>(null);
  const saving = useRef(false);
  const setModal = useAppStore((s) => s.setModal);
  const close = () => setModal(null);
  const trimmed = name.trim();

  useEffect(() => {
    if (step === 'name') nameField.current?.focus();
  }, [step]);

  const next = () => {
    if (trimmed === '') nameField.current?.focus();
    else setStep('filters');
  };

  const save = () => {
    if (trimmed === '') {
      setStep('name');
      nameField.current?.focus();
      return;
    }
    if (saving.current) return;
    saving.current = true;
    const s = useAppStore.getState();
    const view = viewToSave(start.view, trimmed, clauses, s.views.length);
    s.saveViewDef(view).then(
      () => {
        saving.current = false;
        const after = useAppStore.getState();
        after.setModal(null);
        after.pushToast('View сохранён', `${trimmed} · ${clauses.length} фильтр(а)`);
      },
      (failure: unknown) => {
        saving.current = false;
        useAppStore.getState().pushToast('View: ошибка сохранения', failureText(failure));
      },
    );
  };

  const onPanelKeyDown = (event: ReactKeyboardEvent<HTMLDivElement>) => {
    if (step !== 'name' || (event.key !== 'n' && event.key !== 'N')) return;
    if (event.metaKey || event.ctrlKey || !isTypingTarget(event.target)) {
      event.preventDefault();
      next();
    }
  };

  const chips = clauses.map((clause, index) => (
    <ClauseChip
      key={`${index}:${clause.prop}:${clause.op}`}
      clause={clause}
      onRemove={() => setClauses((list) => withoutClause(list, index))}
    />
  ));

  return (
    <ModalFrame
      onClose={close}
      className="modal"
      style={{ width: 'min(560px, 92%)' }}
      onKeyDown={onPanelKeyDown}
    >
      <div className="lm-head">
        <span className="ve-glyph">
          <Layers2 size={15} strokeWidth={1.8} />
        </span>
        <span className="lm-title">
          {start.view !== null ? 'Править view' : 'Создать view'}
          {step === 'filters' && trimmed !== '' ? ` · ${trimmed}` : null}
        </span>
      </div>
      <div className="lm-body">
        {step === 'name' ? (
          <>
            <input
              ref={nameField}
              className="ve-input"
              placeholder="Имя view (обязательно)"
              aria-label="Имя view"
              value={name}
              onChange={(event) => setName(event.target.value)}
              onKeyDown={(event) => {
                if (event.key === 'Enter' && !event.metaKey && !event.ctrlKey) {
                  event.preventDefault();
                  save();
                }
              }}
            />
            {clauses.length > 0 ? <div className="fchips">{chips}</div> : null}
          </>
        ) : (
          <>
            {clauses.length > 0 ? (
              <div className="fchips">{chips}</div>
            ) : (
              <div className="note">Без фильтров — view покажет все сессии</div>
            )}
            <FilterPicker
              filters={clauses}
              onUpsert={(clause) => setClauses((list) => localUpsert(list, clause))}
              onDone={save}
            />
          </>
        )}
      </div>
      <div className="lm-foot">
        <span className="spacer" />
        {step === 'name' ? (
          <button type="button" className="btn" onClick={next}>
            Далее: фильтры <kbd>⌘N</kbd>
          </button>
        ) : (
          <button type="button" className="btn" onClick={() => setStep('name')}>
            ← Имя
          </button>
        )}
        <button type="button" className="btn approve" onClick={save}>
          Save <kbd>↵</kbd>
        </button>
        <button type="button" className="btn" onClick={close}>
          Отмена <kbd>Esc</kbd>
        </button>
      </div>
    </ModalFrame>
  );
}
