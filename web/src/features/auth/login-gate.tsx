import { LogIn } from 'lucide-react';

import { PRODUCT_NAME } from '../../config/app';
import { useAuthStore } from './auth-store';

export const GATE_SUBTITLE = 'Pellion — оркестратор роя агентов';

function Waiting({ text }: { text: string }) {
  return (
    <div className="lg-wait">
      <span className="lg-spinner" />
      {text}
    </div>
  );
}

/** The only screen until the operator is signed in; the whole of it drags the window. */
export function LoginGate() {
  const status = useAuthStore((s) => s.status);
  const error = useAuthStore((s) => s.error);
  const mark = useAuthStore((s) => s.settings.SIGN_IN_MARK);
  const login = useAuthStore((s) => s.login);
  const cancelLogin = useAuthStore((s) => s.cancelLogin);

  return (
    <div className="login-gate" data-kelm-drag-region="">
      <div className="lg-card">
        <div className="lg-mark">{mark}</div>
        <div className="lg-name">{PRODUCT_NAME}</div>
        <div className="lg-sub">{GATE_SUBTITLE}</div>
        {status === 'checking' && <Waiting text="проверяем сессию…" />}
        {status === 'signingIn' && (
          <>
            <Waiting text="ждём браузер…" />
            <button type="button" className="btn ghost" onClick={() => void cancelLogin()}>
              Отмена
            </button>
          </>
        )}
        {status === 'signedOut' && (
          <>
            <button type="button" className="btn primary lg" onClick={() => void login()}>
              <LogIn size={15} />
              Sign in with Dravo
            </button>
            {error !== null && <div className="lg-error">{error}</div>}
          </>
        )}
      </div>
    </div>
  );
}
