import { useEffect, useState } from 'react';

import { PRODUCT_NAME } from '../config/app';
import { api } from '../lib/api';
import { onSnapshot } from '../lib/events';

// The top component until the app shell takes its place. It shows the product
// name, and records on its root the backend version and the last snapshot's seq,
// which tests of the page and of the window read.
export function App() {
  const [coreVersion, setCoreVersion] = useState<string | null>(null);
  const [snapshotSeq, setSnapshotSeq] = useState<number | null>(null);

  useEffect(() => {
    let mounted = true;
    let removeSnapshot: (() => void) | null = null;
    api.coreVersion().then(
      (version) => mounted && setCoreVersion(version),
      () => mounted && setCoreVersion('n/a'),
    );
    void onSnapshot((snapshot) => setSnapshotSeq(snapshot.seq)).then((remove) => {
      if (mounted) removeSnapshot = remove;
      else remove();
    });
    return () => {
      mounted = false;
      removeSnapshot?.();
    };
  }, []);

  return (
    <main
      className="flex h-full items-center justify-center"
      data-core-version={coreVersion ?? undefined}
      data-snapshot-seq={snapshotSeq ?? undefined}
    >
      <h1 className="text-2xl font-semibold tracking-tight">{PRODUCT_NAME}</h1>
    </main>
  );
}
