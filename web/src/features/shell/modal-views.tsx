// The modal host's table: which component each kind of modal shows, given
// the modal's fields, one entry each.

import type { ReactNode } from 'react';

import { useAppStore } from '../../store/app-store';
import type { Modal } from '../../store/app-state';
import { HandoffPicker } from '../handoff/handoff-picker';
import { FilterPickerModal } from '../home/filter-picker-modal';
import { LinearMethodModal } from '../method/linear-method-modal';
import { ViewEditor } from '../home/view-editor';
import { CommandPalette } from '../palette/command-palette';
import { runPaletteCommand } from '../palette/run-palette-command';
import { SettingsModal } from '../settings/settings-modal';
import { WhatsNewModal } from '../settings/whats-new-modal';
import { NewSessionWizard } from '../wizard/new-session-wizard';
import { ConfirmDeleteSession, ConfirmDeleteView } from './confirm-delete';

type ModalOfKind<K extends Modal['kind']> = Extract<Modal, { kind: K }>;

export type ModalViews = { [K in Modal['kind']]: (modal: ModalOfKind<K>) => ReactNode };

function Palette({ query }: { query?: string }) {
  const setModal = useAppStore((s) => s.setModal);
  return <CommandPalette initialQuery={query} onClose={() => setModal(null)} onRun={(c) => runPaletteCommand(c)} />;
}

export const MODAL_VIEWS: ModalViews = {
  whatsnew: () => <WhatsNewModal />,

  create: () => <NewSessionWizard />,

  // Opening "palette" again while it is open keeps its text and list.
  palette: (modal) => <Palette query={modal.query} />,

  'confirm-delete': (modal) => <ConfirmDeleteSession id={modal.id} />,

  'view-editor': (modal) => <ViewEditor viewId={modal.viewId} focus={modal.focus} />,

  'confirm-delete-view': (modal) => <ConfirmDeleteView viewId={modal.viewId} />,

  // The host mounts a fresh picker for every different prop (modalInstanceKey).
  'filter-picker': (modal) => <FilterPickerModal prop={modal.prop} />,

  handoff: () => <HandoffPicker />,

  settings: () => <SettingsModal />,

  // The host mounts a fresh dialog for every method (modalInstanceKey).
  linear: (modal) => <LinearMethodModal method={modal.method} seed={modal.seed} />,
};

/** Which instance a modal is: a new key mounts a fresh component. */
export function modalInstanceKey(modal: Modal): string {
  if (modal.kind === 'filter-picker') return `filter-picker:${modal.prop ?? ''}`;
  if (modal.kind === 'linear') return `linear:${modal.method}`;
  return modal.kind;
}
