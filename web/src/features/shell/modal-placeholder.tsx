import { useAppStore } from '../../store/app-store';

/** Stands in for a modal whose component is not built yet. */
export function ModalPlaceholder({ name }: { name: string }) {
  const setModal = useAppStore((s) => s.setModal);
  return (
    <div className="overlay" onMouseDown={() => setModal(null)}>
      <div className="modal" role="dialog" aria-label={name} onMouseDown={(e) => e.stopPropagation()}>
        <div className="lm-head">
          <span className="lm-title">{name}</span>
        </div>
        <div className="lm-body modal-placeholder">ещё не собрано · Esc — закрыть</div>
      </div>
    </div>
  );
}
