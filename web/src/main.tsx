import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';

import { markPlatform } from './app/platform';
import { Root } from './app/root';
import { useAuthStore } from './features/auth/auth-store';
import { loadSignInSettings } from './features/auth/sign-in-settings';
import { loadUpdaterPlugin } from './features/updater/load-updater-plugin';
import './styles/tailwind.css';
import './styles/theme.css';
import './styles/shell.css';
import './styles/controls.css';
import './styles/badges.css';
import './styles/overlays.css';
import './styles/login-gate.css';
import './styles/wizard.css';
import './styles/settings.css';
import './styles/handoff.css';

declare global {
  interface Window {
    __kelmLoadUpdater?: typeof loadUpdaterPlugin;
  }
}

// The updater's script is fetched only on the first update check; tests of
// the page and of the window load it through this hook.
window.__kelmLoadUpdater = loadUpdaterPlugin;

// Before the first render, so the first paint already has its platform look.
markPlatform(document.documentElement, navigator.userAgent);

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
