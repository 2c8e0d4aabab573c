// Stands in for the session screen until its own issue lands: the title and
// the composer's text field, which the shell's Enter focuses.

import { useAppStore } from '../../store/app-store';

export function SessionScreen({ id }: { id: string }) {
  const title = useAppStore((s) => s.rows.find((row) => row.id === id)?.title ?? id);
  return (
    <div className="main" data-session-id={id}>
      <div className="chat-head">
        <span className="ch-title">{title}</span>
      </div>
      <div className="composer">
        <textarea data-composer="" aria-label="Сообщение" />
      </div>
    </div>
  );
}
