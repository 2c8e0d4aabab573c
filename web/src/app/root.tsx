import { useEffect, useRef } from 'react';

import { useAuthStore } from '../features/auth/auth-store';
import { LoginGate } from '../features/auth/login-gate';
import { App } from '../features/shell/app';

/**
 * The page's top: the login gate until the operator is signed in, then the
 * app. Signing out unmounts the app; signing in again mounts a fresh one.
 */
export function Root() {
  const signedIn = useAuthStore((s) => s.status === 'signedIn');
  const init = useAuthStore((s) => s.init);
  // The sign-in check runs once per page, also when StrictMode runs the
  // effect a second time.
  const started = useRef(false);

  useEffect(() => {
    if (started.current) return;
    started.current = true;
    void init();
  }, [init]);

  return signedIn ? <App /> : <LoginGate />;
}
