import { ExternalLink, Play, Terminal } from 'lucide-react';

import { RepoChip } from '../../components/repo-chip';
import { api } from '../../lib/api';
import { linearUrl } from '../../lib/linear-url';
import type { AutonomyMode, SessionRecord } from '../../types/records';
import type { SessionStats } from '../feed/session-stats';
import { HeadStats } from '../session-panels/head-stats';

const AUTONOMY_MODES: readonly AutonomyMode[] = ['off', 'safe', 'all'];

/** The last segment of a folder path, trailing slashes aside. */
function folderName(path: string): string {
  const parts = path.split('/').filter((part) => part !== '');
  return parts.at(-1) ?? path;
}

function SubLine({ row }: { row: SessionRecord }) {
  const url = linearUrl(row.key);
  return (
    <div className="ch-sub">
      {row.key ? (
        <>
          <span className="key">{row.key}</span>
          {url !== null ? (
            <button
              type="button"
              className="lin-jump"
              title="Открыть в Linear · L"
              onClick={() => api.openExternal(url).catch(() => {})}
            >
              <ExternalLink size={11} />
            </button>
          ) : null}
          <span>·</span>
          <span>{row.kind}</span>
        </>
      ) : (
        <>
          <span>{row.session_type || 'regular'}</span>
          {row.workdir ? (
            <>
              <span>·</span>
              <span title={row.workdir}>{folderName(row.workdir)}</span>
            </>
          ) : null}
        </>
      )}
      {row.repos.length > 0 ? (
        <>
          <span>·</span>
          {row.repos.map((repo) => (
            <RepoChip key={repo} repo={repo} />
          ))}
        </>
      ) : null}
    </div>
  );
}

export interface SessionHeaderProps {
  row: SessionRecord;
  stats: SessionStats;
  processCount: number;
  panelOpen: boolean;
  onTogglePanel: () => void;
  onAutonomy: (mode: AutonomyMode) => void;
  /** A gate waits, or the session's live word is waiting_approval. */
  waiting: boolean;
}

export function SessionHeader({ row, stats, processCount, panelOpen, onTogglePanel, onAutonomy, waiting }: SessionHeaderProps) {
  return (
    <div className="chat-head">
      <div className="ch-main">
        <div className="ch-title">{row.title}</div>
        <SubLine row={row} />
      </div>
      <div className="ch-spacer" />
      {processCount > 0 ? (
        <button
          type="button"
          className={panelOpen ? 'bg-badge on' : 'bg-badge'}
          title="Фоновые процессы · ⌃B"
          onClick={onTogglePanel}
        >
          <Terminal size={13} />
          {processCount}
        </button>
      ) : null}
      <HeadStats stats={stats} />
      <span className="ch-lab">Автономия</span>
      <div className="auto-seg" title="Автономия этой сессии">
        {AUTONOMY_MODES.map((mode) => (
          <button
            key={mode}
            type="button"
            className={row.autonomy === mode ? (mode === 'all' ? 'on all' : 'on') : undefined}
            onClick={() => onAutonomy(mode)}
          >
            {mode}
          </button>
        ))}
      </div>
      {row.phase === 'plan' ? (
        <span className="avail free">
          <span className="pip" />
          задача свободна
        </span>
      ) : (
        <span className="phase exec">
          <Play size={10} />
          исполнение
        </span>
      )}
      {waiting ? (
        <span className="avail busy">
          <span className="pip" />
          ждёт ответа
        </span>
      ) : null}
    </div>
  );
}
