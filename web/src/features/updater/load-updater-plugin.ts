/** Loads the updater plugin's page-side script on demand. */
export function loadUpdaterPlugin() {
  return import('./updater-plugin');
}
