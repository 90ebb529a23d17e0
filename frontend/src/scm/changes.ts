// The change list: a status's entries sorted into the groups a person works
// with (conflicts, staged, changes, untracked), each entry with its letter
// and colour, in the chosen order; and the same rows as a folder tree whose
// single-child folders can fold into one row ("notes/2024/may").
import type { RepositoryStatus, StatusEntry } from "../commands";
import type { SortKey, UntrackedChanges } from "./settings";

export type GroupId = "conflicts" | "staged" | "changes" | "untracked";

// The kind of one side's change; "untracked" and "conflicted" only on the
// working side.
export type ChangeKind = "added" | "modified" | "deleted" | "renamed" | "untracked" | "conflicted";

export interface ChangeRow {
  readonly path: string;
  readonly originalPath: string | null;
  readonly group: GroupId;
  readonly kind: ChangeKind;
  readonly letter: string;
  readonly entry: StatusEntry;
}

export interface ChangeGroup {
  readonly id: GroupId;
  readonly rows: readonly ChangeRow[];
}

export const LETTERS: Readonly<Record<ChangeKind, string>> = {
  added: "A",
  modified: "M",
  deleted: "D",
  renamed: "R",
  untracked: "U",
  conflicted: "!",
};

const STATUS_ORDER: readonly ChangeKind[] = ["conflicted", "added", "modified", "renamed", "deleted", "untracked"];

export const baseName = (path: string): string => path.slice(path.lastIndexOf("/") + 1);

function kindOf(side: string): ChangeKind | null {
  return (["added", "modified", "deleted", "renamed", "untracked", "conflicted"] as const).find((k) => k === side) ?? null;
}

function row(entry: StatusEntry, group: GroupId, kind: ChangeKind): ChangeRow {
  return { path: entry.path, originalPath: entry.originalPath, group, kind, letter: LETTERS[kind], entry };
}

export interface GroupOptions {
  readonly untracked: UntrackedChanges;
  readonly alwaysShowStaged: boolean;
  readonly sort: SortKey;
  readonly collator?: Intl.Collator;
}

const defaultCollator = new Intl.Collator(undefined, { numeric: true });

export function compareRows(sort: SortKey, collator: Intl.Collator = defaultCollator): (a: ChangeRow, b: ChangeRow) => number {
  const byPath = (a: ChangeRow, b: ChangeRow) => collator.compare(a.path, b.path) || (a.path < b.path ? -1 : a.path > b.path ? 1 : 0);
  if (sort === "path") return byPath;
  if (sort === "name") return (a, b) => collator.compare(baseName(a.path), baseName(b.path)) || byPath(a, b);
  return (a, b) => STATUS_ORDER.indexOf(a.kind) - STATUS_ORDER.indexOf(b.kind) || byPath(a, b);
}

// The groups to show, in order; empty ones left out (the staged group stays
// when the setting asks for it).
export function groupChanges(status: RepositoryStatus, options: GroupOptions): ChangeGroup[] {
  const rows: Record<GroupId, ChangeRow[]> = { conflicts: [], staged: [], changes: [], untracked: [] };
  for (const entry of status.entries) {
    const working = kindOf(entry.worktree);
    if (working === "conflicted") {
      rows.conflicts.push(row(entry, "conflicts", "conflicted"));
      continue;
    }
    const staged = kindOf(entry.staged);
    if (staged !== null) rows.staged.push(row(entry, "staged", staged));
    if (working === "untracked") {
      if (options.untracked === "mixed") rows.changes.push(row(entry, "changes", "untracked"));
      else if (options.untracked === "separate") rows.untracked.push(row(entry, "untracked", "untracked"));
    } else if (working !== null) rows.changes.push(row(entry, "changes", working));
  }
  const compare = compareRows(options.sort, options.collator);
  const order: GroupId[] = ["conflicts", "staged", "changes", "untracked"];
  return order
    .filter((id) => rows[id].length > 0 || (id === "staged" && options.alwaysShowStaged))
    .map((id) => ({ id, rows: rows[id].sort(compare) }));
}

// The tree -------------------------------------------------------------------

export interface TreeFolderNode {
  readonly kind: "folder";
  readonly name: string; // one folder's name, or several joined by "/" when folded
  readonly path: string;
  readonly children: readonly TreeNode[];
}

export interface TreeFileNode {
  readonly kind: "file";
  readonly row: ChangeRow;
}

export type TreeNode = TreeFolderNode | TreeFileNode;

interface Building {
  folders: Map<string, Building>;
  files: ChangeRow[];
}

function fold(name: string, path: string, node: Building, compact: boolean, compare: (a: ChangeRow, b: ChangeRow) => number, collator: Intl.Collator): TreeFolderNode {
  let here = { name, path, node };
  while (compact && here.node.files.length === 0 && here.node.folders.size === 1) {
    const [[childName, child]] = [...here.node.folders];
    here = { name: `${here.name}/${childName}`, path: `${here.path}/${childName}`, node: child };
  }
  return { kind: "folder", name: here.name, path: here.path, children: children(here.path, here.node, compact, compare, collator) };
}

function children(path: string, node: Building, compact: boolean, compare: (a: ChangeRow, b: ChangeRow) => number, collator: Intl.Collator): TreeNode[] {
  const folders = [...node.folders]
    .sort(([a], [b]) => collator.compare(a, b) || (a < b ? -1 : 1))
    .map(([name, child]) => fold(name, path === "" ? name : `${path}/${name}`, child, compact, compare, collator));
  const files = [...node.files].sort(compare).map((r): TreeFileNode => ({ kind: "file", row: r }));
  return [...folders, ...files];
}

// The rows of one group as a tree: folders first, then files in the chosen
// order; with `compact`, a folder holding nothing but one folder is one row.
export function changeTree(rows: readonly ChangeRow[], sort: SortKey, compact: boolean, collator: Intl.Collator = defaultCollator): TreeNode[] {
  const root: Building = { folders: new Map(), files: [] };
  for (const r of rows) {
    const parts = r.path.split("/");
    let node = root;
    for (const part of parts.slice(0, -1)) {
      let next = node.folders.get(part);
      if (next === undefined) {
        next = { folders: new Map(), files: [] };
        node.folders.set(part, next);
      }
      node = next;
    }
    node.files.push(r);
  }
  return children("", root, compact, compareRows(sort, collator), collator);
}

