export interface RepoColor {
  color: string;
  tint: string;
}

export const repoColors: Readonly<Record<string, RepoColor>> = {
  pellion: { color: '#2f7bff', tint: 'rgba(47,123,255,.16)' },
  selvo: { color: '#c8a6ff', tint: 'rgba(150,110,255,.16)' },
  mirrel: { color: '#5fd08a', tint: 'rgba(95,208,138,.16)' },
  orrin: { color: '#f5b94d', tint: 'rgba(245,185,77,.16)' },
  fennic: { color: '#ff8fa3', tint: 'rgba(255,143,163,.16)' },
};

const OTHER_REPO: RepoColor = { color: '#9b9ba3', tint: 'rgba(255,255,255,.08)' };

/** The colours of a repository name, matched exactly. */
export function repoColor(repo: string): RepoColor {
  return Object.hasOwn(repoColors, repo) ? (repoColors[repo] as RepoColor) : OTHER_REPO;
}
