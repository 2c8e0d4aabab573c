import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';

import { installFileDropGuard } from './app/file-drop-guard';
import { blockContextMenu, installDragRegions } from './app/page-rules';
import { markPlatform } from './app/platform';
import { Root } from './app/root';
import { useAuthStore } from './features/auth/auth-store';
import { loadSignInSettings } from './features/auth/sign-in-settings';
import { loadUpdaterPlugin } from './features/updater/load-updater-plugin';
import { useUpdaterStore } from './features/updater/updater-store';
import './styles/tailwind.css';
import './styles/theme.css';
import './styles/shell.css';
import './styles/controls.css';
import './styles/badges.css';
import './styles/overlays.css';
import './styles/home.css';
import './styles/login-gate.css';
import './styles/shell-modals.css';
import './styles/wizard.css';
import './styles/settings.css';
import './styles/handoff.css';
import './styles/diff.css';
import './styles/session-panels.css';
import './styles/composer.css';
import './styles/session.css';
import './styles/conversation.css';
import './styles/method-editors.css';
import './styles/method.css';
import './styles/schedule.css';

declare global {
  interface Window {
    __kelmUpdater?: typeof useUpdaterStore;
    __kelmLoadUpdater?: typeof loadUpdaterPlugin;
  }
}

// For tests of the page and of the window: the update store (no screen starts
// a download yet) and the loader of the updater's own script.
window.__kelmUpdater = useUpdaterStore;
window.__kelmLoadUpdater = loadUpdaterPlugin;

// Before the first render: the platform look, no context menu outside text
// fields, the window's drag regions (the login gate is one), and no file
// dropped outside the composer opening in place of the page.
markPlatform(document.documentElement, navigator.userAgent);
blockContextMenu(window);
installDragRegions(document);
installFileDropGuard(window);

async function start() {
  // The program's settings come first: the gate's first paint shows the mark.
  useAuthStore.getState().configure(await loadSignInSettings());
  const root = document.getElementById('root');
  if (!root) return;
  createRoot(root).render(
    <StrictMode>
      <Root />
    </StrictMode>,
  );
}

void start();
