import { useAppStore } from '../../store/app-store';
import { ConfirmDialog } from './confirm-dialog';

export function ConfirmDeleteSession({ id }: { id: string }) {
  const row = useAppStore((s) => s.rows.find((r) => r.id === id));
  const deleteSession = useAppStore((s) => s.deleteSession);
  return (
    <ConfirmDialog
      tag="Удаление"
      title="Точно удалить сессию?"
      main={row?.title ?? id}
      sub={`${row?.key || '—'} · безвозвратно: процесс будет убит, лента сессии стёрта.`}
      onConfirm={() => deleteSession(id)}
    />
  );
}

export function ConfirmDeleteView({ viewId }: { viewId: string }) {
  const view = useAppStore((s) => s.views.find((v) => v.id === viewId));
  const deleteViewDef = useAppStore((s) => s.deleteViewDef);
  return (
    <ConfirmDialog
      tag="Удаление view"
      title="Точно удалить view?"
      main={view?.name ?? viewId}
      sub="сессии не пострадают — удалится только сохранённый набор фильтров."
      onConfirm={() => deleteViewDef(viewId)}
    />
  );
}
