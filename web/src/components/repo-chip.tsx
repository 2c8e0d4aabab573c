import { repoColor } from '../features/session-table/repo-colors';

/** A repository name in the repository's colours. */
export function RepoChip({ repo }: { repo: string }) {
  const { color, tint } = repoColor(repo);
  return (
    <span className="repo-chip" style={{ color, background: tint }}>
      {repo}
    </span>
  );
}
