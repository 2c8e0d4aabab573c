import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';

import { markPlatform } from './app/platform';
import { Root } from './app/root';
import { useAuthStore } from './features/auth/auth-store';
import { loadSignInSettings } from './features/auth/sign-in-settings';
import { useUpdaterStore } from './features/updater/updater-store';
import './styles/tailwind.css';
import './styles/theme.css';
import './styles/shell.css';
import './styles/controls.css';
import './styles/badges.css';
import './styles/overlays.css';
import './styles/login-gate.css';

declare global {
  interface Window {
    __kelmUpdater?: typeof useUpdaterStore;
  }
}

// The update store, for tests of the page and of the window: no screen
// starts a download yet.
window.__kelmUpdater = useUpdaterStore;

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
