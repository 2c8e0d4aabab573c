import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';

import { App } from './app/app';
import { markPlatform } from './app/platform';
import { loadUpdaterPlugin } from './features/updater/load-updater-plugin';
import './styles/tailwind.css';
import './styles/theme.css';
import './styles/shell.css';
import './styles/controls.css';
import './styles/badges.css';
import './styles/overlays.css';

declare global {
  interface Window {
    __kelmLoadUpdater?: typeof loadUpdaterPlugin;
  }
}

// The updater's script is fetched only on the first update check. Until the
// update store makes that call, the loader hangs here, which keeps the script
// in the build and lets tests of the page and window load it.
window.__kelmLoadUpdater = loadUpdaterPlugin;

// Before the first render, so the first paint already has its platform look.
markPlatform(document.documentElement, navigator.userAgent);

const root = document.getElementById('root');
if (root) {
  createRoot(root).render(
    <StrictMode>
      <App />
    </StrictMode>,
  );
}
