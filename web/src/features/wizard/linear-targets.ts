// The wizard's Linear target list: the flattened tree, the typed issue key
// that is looked up, and the rows the list shows for a query.

import type { TreeNode, TreeNodeKind } from '../../types/records';

export interface FlatTreeRow {
  kind: TreeNodeKind;
  key: string;
  name: string;
  /** "Initiative" for a top-level node, else its parent's name; "Linear" for a looked-up issue. */
  parent: string;
  free: boolean | null;
}

export type TargetRow = { kind: 'none' } | FlatTreeRow;

export const NO_TARGET_ROW: TargetRow = { kind: 'none' };

export const kindLabels: Record<TreeNodeKind, string> = { init: 'Init', proj: 'Project', issue: 'Issue' };

const ROWS_SHOWN = 7;

const childrenOf = (node: TreeNode): TreeNode[] => (Array.isArray(node.children) ? node.children : []);

const rowOf = (node: TreeNode, parent: string): FlatTreeRow => ({
  kind: node.kind,
  key: node.key,
  name: node.name,
  parent,
  free: node.free,
});

/** Depth first, three levels: top-level nodes, their children, their grandchildren. */
export function flattenLinearTree(tree: readonly TreeNode[]): FlatTreeRow[] {
  const rows: FlatTreeRow[] = [];
  for (const top of Array.isArray(tree) ? tree : []) {
    rows.push(rowOf(top, 'Initiative'));
    for (const child of childrenOf(top)) {
      rows.push(rowOf(child, top.name));
      for (const grandchild of childrenOf(child)) rows.push(rowOf(grandchild, child.name));
    }
  }
  return rows;
}

const ISSUE_KEY_QUERY = /^([A-Za-z]+-)?\d+$/;

/** "590" → "590", "dravo-590" → "DRAVO-590"; anything else looks nothing up. */
export function lookupKeyOf(query: string): string | null {
  const trimmed = query.trim();
  return ISSUE_KEY_QUERY.test(trimmed) ? trimmed.toUpperCase() : null;
}

export interface TargetRowsInput {
  /** null while the tree is loading or when it failed. */
  tree: readonly FlatTreeRow[] | null;
  query: string;
  /** The issue the lookup found, if any. */
  found: TreeNode | null;
  /** research and hunt: the row without target comes first. */
  optionalTarget: boolean;
}

export function targetRows({ tree, query, found, optionalTarget }: TargetRowsInput): TargetRow[] {
  const q = query.trim().toLowerCase();
  let rows: FlatTreeRow[] = (tree ?? []).filter((row) => `${row.name} ${row.key}`.toLowerCase().includes(q));
  if (found !== null) {
    rows = [rowOf(found, 'Linear'), ...rows.filter((row) => row.key !== found.key)];
  }
  if (!optionalTarget) return rows.slice(0, ROWS_SHOWN);
  return [NO_TARGET_ROW, ...rows.slice(0, ROWS_SHOWN - 1)];
}
