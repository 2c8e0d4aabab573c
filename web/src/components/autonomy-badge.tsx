export function AutonomyBadge({ mode }: { mode: string }) {
  return <span className={`auto-badge ${mode}`}>{mode}</span>;
}
