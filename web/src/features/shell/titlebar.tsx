import { ArrowDownToLine, Search } from 'lucide-react';
import type { ReactNode } from 'react';

import { DRAG_REGION_ATTRIBUTE } from '../../app/page-rules';
import { PRODUCT_NAME } from '../../config/app';
import { userDisplayName, type SignedInUser } from '../auth/signed-in-user';
import { avatarInitial, avatarSource } from './avatar';

export interface TitlebarProps {
  back?: ReactNode;
  waitingCount?: number;
  onJumpToWaiting: () => void;
  onShortcuts: () => void;
  onPalette: () => void;
  subscription: ReactNode;
  updateVersion?: string | null;
  onUpdate: () => void;
  user?: SignedInUser | null;
  onUser: () => void;
}

const dragRegion = { [DRAG_REGION_ATTRIBUTE]: '' };

function Avatar({ user, name }: { user: SignedInUser; name: string }) {
  const source = avatarSource(user.avatar_url);
  if (source === null) return <span className="tb-ava tb-ava-ph">{avatarInitial(name)}</span>;
  return <img className="tb-ava" src={source} alt="" referrerPolicy="no-referrer" />;
}

/** The bar, the product name and the spacer drag the window; the buttons do not. */
export function Titlebar({
  back,
  waitingCount = 0,
  onJumpToWaiting,
  onShortcuts,
  onPalette,
  subscription,
  updateVersion,
  onUpdate,
  user,
  onUser,
}: TitlebarProps) {
  const name = user ? userDisplayName(user) : '';
  return (
    <header className="titlebar" {...dragRegion}>
      {back}
      <span className="tt" {...dragRegion}>
        {PRODUCT_NAME}
      </span>
      <div className="spacer" {...dragRegion} />
      {subscription}
      {updateVersion ? (
        <button
          type="button"
          className="tb-pill alert"
          title={`Доступен kelm ${updateVersion} — открыть настройки`}
          onClick={onUpdate}
        >
          <ArrowDownToLine size={13} />
          {updateVersion}
        </button>
      ) : null}
      {waitingCount > 0 ? (
        <button type="button" className="tb-pill alert" title="Прыжок к ждущей (⌘U)" onClick={onJumpToWaiting}>
          {`${waitingCount} ждут`}
          <kbd>⌘U</kbd>
        </button>
      ) : null}
      {user ? (
        <button type="button" className="tb-pill tb-user" title={`Dravo · ${name}`} onClick={onUser}>
          <Avatar user={user} name={name} />
          <span className="tb-user-name">{name}</span>
        </button>
      ) : null}
      <button type="button" className="tb-pill" title="Шорткаты (?)" onClick={onShortcuts}>
        <kbd>?</kbd>
      </button>
      <button type="button" className="tb-pill" title="Палитра команд" onClick={onPalette}>
        <Search size={13} />
        <kbd>⌘K</kbd>
      </button>
    </header>
  );
}
