// The Git marks of the library's items: a file's letter and colour (its
// working-tree change, else its staged one), and a dot on each folder that
// holds changes, coloured by the weightiest of them.
import type { RepositoryStatus } from "../commands";
import { type ChangeKind, LETTERS } from "./changes";

export interface Mark {
  readonly letter: string;
  readonly tone: ChangeKind;
}

const WEIGHT: Readonly<Record<ChangeKind, number>> = { conflicted: 6, deleted: 5, modified: 4, renamed: 3, added: 2, untracked: 1 };
const KINDS = new Set<string>(Object.keys(WEIGHT));

function kindOfEntry(staged: string, worktree: string): ChangeKind | null {
  if (worktree !== "unmodified" && KINDS.has(worktree)) return worktree as ChangeKind;
  return staged !== "unmodified" && KINDS.has(staged) ? (staged as ChangeKind) : null;
}

export function decorationsOf(status: RepositoryStatus): (path: string) => Mark | null {
  const files = new Map<string, ChangeKind>();
  const folders = new Map<string, ChangeKind>();
  for (const entry of status.entries) {
    const kind = kindOfEntry(entry.staged, entry.worktree);
    if (kind === null) continue;
    const path = entry.path.replace(/\/$/, "");
    files.set(path, kind);
    for (let cut = path.lastIndexOf("/"); cut > 0; cut = path.lastIndexOf("/", cut - 1)) {
      const folder = path.slice(0, cut);
      const held = folders.get(folder);
      if (held === undefined || WEIGHT[kind] > WEIGHT[held]) folders.set(folder, kind);
    }
  }
  return (path) => {
    const file = files.get(path);
    if (file !== undefined) return { letter: LETTERS[file], tone: file };
    const folder = folders.get(path);
    return folder === undefined ? null : { letter: "•", tone: folder };
  };
}
