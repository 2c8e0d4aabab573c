import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';

import { App } from './app/app';
import { loadUpdaterPlugin } from './features/updater/load-updater-plugin';
import './index.css';

declare global {
  interface Window {
    __kelmLoadUpdater?: typeof loadUpdaterPlugin;
  }
}

// The updater's script is fetched only on the first update check. Until the
// update store makes that call, the loader hangs here, which keeps the script
// in the build and lets tests of the page and window load it.
window.__kelmLoadUpdater = loadUpdaterPlugin;

const root = document.getElementById('root');
if (root) {
  createRoot(root).render(
    <StrictMode>
      <App />
    </StrictMode>,
  );
}
