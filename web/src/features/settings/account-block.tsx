// The signed-in account in the settings window, with sign-out.

import { LogOut } from 'lucide-react';

import { useAppStore } from '../../store/app-store';
import { useAuthStore } from '../auth/auth-store';
import { userDisplayName } from '../auth/signed-in-user';

export function AccountBlock() {
  const user = useAuthStore((s) => s.user);
  const offline = useAuthStore((s) => s.offline);
  const logout = useAuthStore((s) => s.logout);
  const setModal = useAppStore((s) => s.setModal);

  const name = user === null ? '' : userDisplayName(user);
  const showEmail = user !== null && Boolean(user.email) && Boolean(user.display_name);

  const signOut = () => {
    setModal(null);
    void logout();
  };

  return (
    <div className="st-account">
      <div className="st-account-who">
        <div className="st-account-title">Аккаунт Dravo{offline ? ' · офлайн (локальный кэш)' : ''}</div>
        <div className="st-account-name">{name || '—'}</div>
        {showEmail && <div className="st-account-mail">{user.email}</div>}
      </div>
      <button type="button" className="btn deny" title="Очистить сессию и выйти" onClick={signOut}>
        <LogOut size={14} />
        Выйти
      </button>
    </div>
  );
}
