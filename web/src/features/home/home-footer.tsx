// The footer: the product, the waiting count, the key hint, the connection
// and, while an update is offered, the notice that opens the settings.

import { useAppStore } from '../../store/app-store';
import { useUpdaterStore } from '../updater/updater-store';
import { useWaitingCount } from './use-home-data';

export function UpdateNotice({ version }: { version: string }) {
  const setModal = useAppStore((s) => s.setModal);
  return (
    <button
      type="button"
      className="cursor-pointer border-0 bg-transparent p-0 text-[color:var(--accent)] [font:inherit]"
      title={`Доступен kelm ${version} — открыть настройки`}
      onClick={() => setModal({ kind: 'settings' })}
    >
      ↓ {version} доступна
    </button>
  );
}

export function HomeFooter() {
  const waiting = useWaitingCount();
  const connected = useAppStore((s) => s.connected);
  const version = useAppStore((s) => s.version);
  const update = useUpdaterStore((s) => s.state);
  return (
    <div className="footer">
      <span className="brand">KELM</span>
      <span>·</span>
      <span>{waiting > 0 ? `${waiting} ждут ответа` : 'все под контролем'}</span>
      <span className="spacer" />
      <span className="url">J/K · Enter открыть · Tab/1-9 view · E архив · ⇧R переименовать</span>
      <span className={connected ? 'conn' : 'conn off'}>
        {connected ? `connected @ ${version}` : 'offline · ядро недоступно'}
      </span>
      {update.kind === 'available' ? <UpdateNotice version={update.version} /> : null}
    </div>
  );
}
