const KIND_CLASS: Readonly<Record<string, string>> = { Initiative: ' init', Project: ' project' };

export function KindPill({ kind }: { kind: string }) {
  return <span className={`kind-pill${KIND_CLASS[kind] ?? ''}`}>{kind}</span>;
}
