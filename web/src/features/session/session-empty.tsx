import { useAppStore } from '../../store/app-store';

/** No row with the screen's id: the only thing shown. */
export function SessionNotFound() {
  const setModal = useAppStore((s) => s.setModal);
  return (
    <div className="main">
      <div className="empty">
        <h2>Выбери сессию или начни новую</h2>
        <p>Сессия не найдена — возможно, удалена.</p>
        <button type="button" className="btn primary" onClick={() => setModal({ kind: 'create' })}>
          {'Новая сессия · '}
          <kbd>C</kbd>
        </button>
      </div>
    </div>
  );
}

/** A session without any item yet, while no agent works on it. */
export function SessionEmpty({ plan }: { plan: boolean }) {
  return (
    <div className="empty">
      <h2>{plan ? 'Агент ресерчит цель…' : 'Сессия пуста'}</h2>
      <p>
        {plan
          ? 'Живой claude в plan-режиме: статус-резолв, план, тудушки. Ноль мутаций до выхода из плана (ExitPlanMode).'
          : 'События появятся здесь.'}
      </p>
      <p>
        <kbd className="kbd-chip">Esc</kbd> — назад к таблице.
      </p>
    </div>
  );
}
