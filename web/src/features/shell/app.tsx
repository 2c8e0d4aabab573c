import { ChevronLeft } from 'lucide-react';
import { useState } from 'react';

import { useAppStore } from '../../store/app-store';
import { useAuthStore } from '../auth/auth-store';
import { ShortcutsOverlay } from '../palette/shortcuts-overlay';
import { useUpdaterStore } from '../updater/updater-store';
import { useAppMount } from './app-mount';
import { cycleAutonomy } from './cycle-autonomy';
import { Home } from '../home/home';
import { SessionScreen } from '../session/session-screen';
import { SessionWarmUp } from '../session/session-warm-up';
import { KeyDispatcher } from './key-dispatcher';
import { ModalHost } from './modal-host';
import { ShellKeysContext } from './shell-keys-context';
import { SubscriptionMeter } from './subscription-meter';
import { Titlebar } from './titlebar';
import { ToastColumn } from './toast-column';
import { useWhatsNewTrigger } from './whats-new-trigger';

function BackButton() {
  const goHome = useAppStore((s) => s.goHome);
  return (
    <button type="button" className="back-btn" title="К сессиям (Esc)" onClick={goHome}>
      <ChevronLeft size={15} />
      Сессии <kbd>Esc</kbd>
    </button>
  );
}

function ShellTitlebar({ keys }: { keys: KeyDispatcher }) {
  const onSession = useAppStore((s) => s.view.kind === 'session');
  // The count is kept per row list and corrected by the few live sessions, so
  // it is cheap to ask on every change; the bar is drawn again only when the
  // number changes, not for every snapshot (the meter follows the credit itself).
  const waitingCount = useAppStore((s) => s.waitingCount());
  const setModal = useAppStore((s) => s.setModal);
  const setOverlay = useAppStore((s) => s.setOverlay);
  const jumpToWaiting = useAppStore((s) => s.jumpToWaiting);
  const update = useUpdaterStore((s) => s.state);
  const user = useAuthStore((s) => s.user);
  const openSettings = () => setModal({ kind: 'settings' });
  return (
    <Titlebar
      back={onSession ? <BackButton /> : undefined}
      waitingCount={waitingCount}
      onJumpToWaiting={() => keys.unlessLocked(jumpToWaiting)}
      onShortcuts={() => setOverlay('shortcuts')}
      onPalette={() => setModal({ kind: 'palette' })}
      subscription={<SubscriptionMeter />}
      updateVersion={update.kind === 'available' ? update.version : null}
      onUpdate={openSettings}
      user={user}
      onUser={openSettings}
    />
  );
}

/** The signed-in window: title bar, the screen, toasts, the modal and the overlay. */
export function App() {
  const [keys] = useState(() => new KeyDispatcher({ store: useAppStore, cycleAutonomy: () => cycleAutonomy() }));
  useAppMount(keys);
  useWhatsNewTrigger();
  const view = useAppStore((s) => s.view);
  const overlay = useAppStore((s) => s.overlay);
  const setOverlay = useAppStore((s) => s.setOverlay);

  return (
    <ShellKeysContext value={keys}>
      <div className="app-shell">
        <ShellTitlebar keys={keys} />
        <main className="body">
          {view.kind === 'home' ? <Home /> : <SessionScreen id={view.id} />}
          <SessionWarmUp />
        </main>
        <ToastColumn />
        <ModalHost />
        {overlay === 'shortcuts' ? <ShortcutsOverlay onClose={() => setOverlay(null)} /> : null}
      </div>
    </ShellKeysContext>
  );
}
