// Offers what's new once per version: when the store's version is a version
// with a changelog section that `ui.json` has not recorded as seen, and no
// modal is open by the time the stored value is read.

import { useEffect } from 'react';

import { prefs } from '../../lib/prefs';
import { useAppStore } from '../../store/app-store';
import { changelogSection } from '../settings/changelog-section';

export function useWhatsNewTrigger(sectionOf: (version: string) => string[] | null = changelogSection): void {
  const version = useAppStore((s) => s.version);
  useEffect(() => {
    // No section, nothing to offer: the stored value need not be read.
    const section = version === '' ? null : sectionOf(version);
    if (section === null || section.length === 0) return undefined;
    let current = true;
    prefs.lastSeenWhatsNew().then(
      (lastSeen) => {
        if (!current || lastSeen === version) return;
        const { modal, setModal } = useAppStore.getState();
        if (modal === null) setModal({ kind: 'whatsnew' });
      },
      () => {},
    );
    return () => {
      current = false;
    };
  }, [version, sectionOf]);
}
