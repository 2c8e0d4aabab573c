// Navigation, the modal and overlay, toasts and the dismissed pending requests.

import type { AppActions, AppFields } from './app-state';
import type { SliceContext } from './slice-context';

export const TOAST_LIFETIME_MS = 3200;

type UiFields = Pick<AppFields, 'view' | 'modal' | 'overlay' | 'editingId' | 'toasts' | 'dismissedGates' | 'inspector'>;
type UiActions = Pick<
  AppActions,
  | 'setModal'
  | 'setOverlay'
  | 'setEditing'
  | 'openSession'
  | 'focusSession'
  | 'goHome'
  | 'resetScreen'
  | 'pushToast'
  | 'dismissToast'
  | 'dismissGate'
  | 'toggleInspector'
>;

export function initialUiFields(): UiFields {
  return {
    view: { kind: 'home' },
    modal: null,
    overlay: null,
    editingId: null,
    toasts: [],
    dismissedGates: [],
    inspector: false,
  };
}

export function createUiSlice(context: SliceContext): UiActions {
  const { set } = context;
  const removeToast = (id: number) =>
    set((state) => ({ toasts: state.toasts.filter((toast) => toast.id !== id) }));
  return {
    setModal: (modal) => set({ modal }),
    setOverlay: (overlay) => set({ overlay }),
    setEditing: (editingId) => set({ editingId }),
    openSession: (id) => set({ view: { kind: 'session', id } }),
    focusSession: (id) => set({ view: { kind: 'session', id }, modal: null, overlay: null }),
    goHome: () => set({ view: { kind: 'home' } }),
    resetScreen: () => {
      const { runtime } = context;
      runtime.toastTimers.forEach((timer) => clearTimeout(timer));
      runtime.toastTimers.clear();
      set({ view: { kind: 'home' }, modal: null, overlay: null, editingId: null, toasts: [] });
    },
    pushToast: (title, body) => {
      const { runtime } = context;
      const id = runtime.nextToastId();
      set((state) => ({ toasts: [...state.toasts, { id, title, body }] }));
      const timer = setTimeout(() => {
        runtime.toastTimers.delete(timer);
        removeToast(id);
      }, TOAST_LIFETIME_MS);
      runtime.toastTimers.add(timer);
    },
    dismissToast: removeToast,
    dismissGate: (requestId) => set((state) => ({ dismissedGates: [...state.dismissedGates, requestId] })),
    toggleInspector: () => set((state) => ({ inspector: !state.inspector })),
  };
}
