// Shows a modal component while the main store's modal is of its kind, as
// the shell's modal host does, so a test sees it go when the modal closes.

import type { ReactNode } from 'react';

import type { Modal } from '../store/app-state';
import { useAppStore } from '../store/app-store';

export function ModalOfStore({ kind, render }: { kind: Modal['kind']; render: () => ReactNode }) {
  const open = useAppStore((s) => s.modal?.kind === kind);
  return open ? render() : null;
}
