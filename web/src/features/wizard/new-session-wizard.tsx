// The new-session wizard (modal "create"): folder, type, name and, for the
// types that take one, a Linear target, one step at a time from the keyboard;
// then create_draft through the main store, which closes the wizard and opens
// the new session.

import { CornerDownLeft, Folder, Plus } from 'lucide-react';
import { useEffect, useMemo, useRef, useState, type KeyboardEvent } from 'react';

import { useLatestRequest } from '../../components/use-latest-request';
import { api } from '../../lib/api';
import { failureText } from '../../lib/bridge';
import { homeFolder } from '../../lib/shell-paths';
import { useAppStore } from '../../store/app-store';
import type { TreeNode } from '../../types/records';
import { ModalFrame } from '../shell/modal-frame';
import { draftArgs, needsHome } from './draft-args';
import { FolderStep } from './folder-step';
import { folderCompletions, type FolderCompletion } from './folder-completions';
import { flattenLinearTree, lookupKeyOf, targetRows, type FlatTreeRow, type TargetRow } from './linear-targets';
import { NameStep } from './name-step';
import { hasOptionalTarget, sessionTypeOf, type WizardSessionType } from './session-types';
import { TargetStep } from './target-step';
import { TypeStep } from './type-step';
import { WizardCrumbs } from './wizard-crumbs';
import { keepFocus } from './wizard-parts';
import {
  createAllowed,
  folderName,
  folderPath,
  footHint,
  shownStepIndex,
  wizardSteps,
  withTrailingSlash,
  type ChosenTarget,
} from './wizard-steps';

const COMPLETION_PAUSE_MS = 120;
const LOOKUP_PAUSE_MS = 250;

export const NO_HOME_HINT = 'домашняя папка неизвестна — укажи полный путь';

const loadErrorText = (failure: unknown) =>
  `Linear не подключён — цель можно не выбирать (${failureText(failure)})`;

export function NewSessionWizard() {
  const defaultWorkdir = useAppStore((s) => s.defaultWorkdir);
  const createDraft = useAppStore((s) => s.createDraft);
  const setModal = useAppStore((s) => s.setModal);
  const close = () => setModal(null);

  const [index, setIndex] = useState(0);
  const [folder, setFolder] = useState(() => (defaultWorkdir === '' ? '' : withTrailingSlash(defaultWorkdir)));
  const [typeId, setTypeId] = useState<WizardSessionType>('regular');
  const [name, setName] = useState('');
  const [nameEdited, setNameEdited] = useState(false);
  const [target, setTarget] = useState<ChosenTarget | null>(null);
  const [query, setQuery] = useState('');
  const [completions, setCompletions] = useState<FolderCompletion[]>([]);
  const [selectedCompletion, setSelectedCompletion] = useState(0);
  const [tree, setTree] = useState<FlatTreeRow[] | null>(null);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [found, setFound] = useState<TreeNode | null>(null);
  const [lookingUp, setLookingUp] = useState<string | null>(null);
  const [selectedRow, setSelectedRow] = useState(0);
  const [creating, setCreating] = useState(false);
  const [noHome, setNoHome] = useState(false);

  // One confirmation makes one session: a second Enter or click while
  // create_draft runs finds this set and does nothing.
  const createRunning = useRef(false);
  const home = useRef<string | null>(null);

  const folderInput = useRef<HTMLInputElement>(null);
  const typeGrid = useRef<HTMLDivElement>(null);
  const nameInput = useRef<HTMLInputElement>(null);
  const targetInput = useRef<HTMLInputElement>(null);

  const type = sessionTypeOf(typeId);
  const steps = wizardSteps(type);
  const shown = shownStepIndex(index, steps);
  const step = steps[shown];
  const chosen = type.noTarget ? null : target;
  const optionalTarget = hasOptionalTarget(type);
  const lookupKey = lookupKeyOf(query);
  const rows = useMemo(
    () => targetRows({ tree, query, found, optionalTarget }),
    [tree, query, found, optionalTarget],
  );
  const rowIndex = Math.max(0, Math.min(selectedRow, rows.length - 1));

  const goTo = (next: number) => setIndex(shownStepIndex(next, steps));

  // Opening: the start folder and the Linear tree, once.
  useEffect(() => {
    let open = true;
    if (useAppStore.getState().defaultWorkdir === '') {
      homeFolder().then(
        (folderOfHome) => {
          home.current = folderOfHome;
          if (open) setFolder((text) => (text === '' ? withTrailingSlash(folderOfHome) : text));
        },
        () => {
          if (open) setFolder((text) => (text === '' ? '~/' : text));
        },
      );
    }
    api.linearTree().then(
      (nodes) => open && setTree(flattenLinearTree(nodes)),
      (failure: unknown) => open && setLoadError(loadErrorText(failure)),
    );
    return () => {
      open = false;
    };
  }, []);

  // Whenever the step changes, its own control takes the focus.
  useEffect(() => {
    const control = { folder: folderInput, type: typeGrid, name: nameInput, target: targetInput }[step ?? 'folder'];
    control.current?.focus();
  }, [step]);

  const completion = useLatestRequest(COMPLETION_PAUSE_MS, {
    run: async (typed: string) => ({ typed, answer: await api.listDirs(typed) }),
    onAnswer: ({ typed, answer }) => {
      setCompletions(folderCompletions(answer, typed));
      setSelectedCompletion(0);
    },
    onFailure: () => setCompletions([]),
  });
  useEffect(() => completion.request(folder), [completion, folder]);

  const lookup = useLatestRequest(LOOKUP_PAUSE_MS, {
    run: (key: string) => api.linearLookupIssue(key),
    onAnswer: (node: TreeNode | null) => {
      setFound(node);
      setLookingUp(null);
    },
    onFailure: () => {
      setFound(null);
      setLookingUp(null);
    },
  });
  useEffect(() => {
    setFound(null);
    if (lookupKey === null) {
      lookup.cancel();
      setLookingUp(null);
    } else {
      setLookingUp(lookupKey);
      lookup.request(lookupKey);
    }
  }, [lookup, lookupKey]);

  useEffect(() => setSelectedRow(0), [query, optionalTarget]);

  const create = async (withTarget: ChosenTarget | null = chosen, withName: string = name) => {
    if (createRunning.current || !createAllowed(folder, type, withTarget)) return;
    createRunning.current = true;
    setCreating(true);
    try {
      if (needsHome(folderPath(folder)) && home.current === null) {
        home.current = await homeFolder().catch(() => null);
      }
      const args = draftArgs({ name: withName, target: withTarget, folderText: folder, type, home: home.current });
      if (args === null) {
        setNoHome(true);
        return;
      }
      await createDraft(args.title, args.kind, args.key, args.repos, args.workdir, args.sessionType);
    } catch {
      // A failed create_draft leaves the wizard open with all its inputs.
    } finally {
      createRunning.current = false;
      setCreating(false);
    }
  };

  const chooseRow = (row: TargetRow) => {
    if (row.kind === 'none') {
      void create(null);
      return;
    }
    const picked: ChosenTarget = { kind: row.kind, key: row.key, name: row.name };
    setTarget(picked);
    const title = nameEdited ? name : row.name;
    if (!nameEdited) setName(row.name);
    void create(picked, title);
  };

  const onPanelKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.key !== 'Backspace' || shown === 0) return;
    const value = (event.target as { value?: unknown }).value;
    if (typeof value === 'string' && value !== '') return;
    event.preventDefault();
    goTo(shown - 1);
  };

  const allowed = createAllowed(folder, type, chosen) && !creating;
  const hint = noHome ? NO_HOME_HINT : footHint(folder, type, chosen);
  const baseName = folderName(folderPath(folder));

  return (
    <ModalFrame
      onClose={close}
      className="modal cv-stepper"
      role="dialog"
      aria-label="Новая сессия"
      onKeyDown={onPanelKeyDown}
    >
      <div className="cv-head">
        <span className="cv-head-ic">
          <Plus size={15} />
        </span>
        <span className="cv-head-t">Новая сессия</span>
        <button type="button" className="cv-kbd cv-head-esc" title="Закрыть" onClick={close}>
          esc
        </button>
      </div>
      <WizardCrumbs
        steps={steps}
        shownIndex={shown}
        folderName={baseName}
        typeLabel={type.label}
        name={name}
        targetLabel={chosen === null ? null : chosen.key || chosen.name}
        onStep={goTo}
      />
      <div className="cv-body">
        {step === 'folder' && (
          <FolderStep
            inputRef={folderInput}
            folder={folder}
            completions={completions}
            selected={selectedCompletion}
            onFolder={(text) => {
              setFolder(text);
              setNoHome(false);
            }}
            onSelect={setSelectedCompletion}
            onNext={() => goTo(1)}
          />
        )}
        {step === 'type' && <TypeStep gridRef={typeGrid} typeId={typeId} onType={setTypeId} onNext={() => goTo(2)} />}
        {step === 'name' && (
          <NameStep
            inputRef={nameInput}
            name={name}
            targetName={chosen?.name ?? null}
            createsHere={type.noTarget}
            onName={(text) => {
              setName(text);
              setNameEdited(true);
            }}
            onEnter={() => (type.noTarget ? void create() : goTo(3))}
          />
        )}
        {step === 'target' && (
          <TargetStep
            inputRef={targetInput}
            query={query}
            rows={rows}
            selected={rowIndex}
            required={type.needsTarget}
            treeLoaded={tree !== null}
            loadError={loadError}
            lookingUp={lookingUp}
            onQuery={setQuery}
            onSelect={setSelectedRow}
            onChoose={chooseRow}
            onCreateWithout={() => void create(null)}
          />
        )}
      </div>
      <div className="cv-foot">
        <span className="cv-foot-hint">{hint}</span>
        <span className="cv-foot-base">
          <Folder size={12} />
          {baseName}
        </span>
        <button
          type="button"
          className={`cv-create${allowed ? '' : ' off'}`}
          onMouseDown={keepFocus}
          onClick={() => void create()}
        >
          Create
          <CornerDownLeft size={13} />
        </button>
      </div>
    </ModalFrame>
  );
}
