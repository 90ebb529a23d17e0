// Commit messages as text: the template of the message-editor tab, the
// message it gives back (comment lines dropped, trimmed), the sign-off line,
// and the warnings about lines longer than the settings allow.
import type { CommitIdentity, RepositoryStatus } from "../../commands";

const KINDS: Readonly<Record<string, string>> = {
  added: "new file: ",
  deleted: "deleted: ",
  renamed: "renamed: ",
  typechange: "typechange: ",
  modified: "modified: ",
};

// The lines of one staged change ("# modified: notes/a.md", a rename as
// "# renamed: old -> new").
function changeLine(kind: string, path: string, originalPath: string | null): string {
  const what = KINDS[kind] ?? KINDS.modified;
  const where = kind === "renamed" && originalPath !== null ? `${originalPath} -> ${path}` : path;
  return `# ${what}${where}`;
}

// The text the message-editor tab starts with, for the changes that the
// commit covers (the staged ones, or all of them for a commit of all).
export function commitTemplate(branch: string | null, changes: readonly { kind: string; path: string; originalPath: string | null }[]): string {
  return [
    "",
    "# Please enter the commit message for your changes. Lines starting",
    "# with '#' will be ignored, and an empty message aborts the commit.",
    "#",
    `# On branch ${branch ?? "HEAD"}`,
    "# Changes to be committed:",
    ...changes.map((c) => changeLine(c.kind, c.path, c.originalPath)),
    "#",
  ].join("\n");
}

// What a commit covers, for its template: the staged changes, or with
// `all` every change (untracked files as new files, conflicts as modified).
export function templateChanges(status: RepositoryStatus, all: boolean): { kind: string; path: string; originalPath: string | null }[] {
  return status.entries.flatMap((e) => {
    if (e.staged !== "unmodified" && e.worktree !== "conflicted") return [{ kind: e.staged, path: e.path, originalPath: e.originalPath }];
    if (!all || e.worktree === "unmodified") return [];
    const kind = e.worktree === "untracked" ? "added" : e.worktree === "conflicted" ? "modified" : e.worktree;
    return [{ kind, path: e.path, originalPath: e.originalPath }];
  });
}

// The message of an accepted editor tab: without the lines that begin with
// "#", trimmed.
export function acceptedMessage(text: string): string {
  return text
    .split("\n")
    .filter((line) => !line.startsWith("#"))
    .join("\n")
    .trim();
}

// The message with its sign-off: a blank line and "Signed-off-by: Name
// <address>"; unchanged when the identity lacks either.
export function signedOff(message: string, identity: CommitIdentity): string {
  const name = identity.name?.trim() ?? "";
  const email = identity.email?.trim() ?? "";
  if (name === "" || email === "") return message;
  return `${message}\n\nSigned-off-by: ${name} <${email}>`;
}

export interface LineWarning {
  readonly line: number; // 1-based
  readonly length: number;
  readonly limit: number;
}

// The lines over their limit: the first against the subject limit, the
// others (after the blank line) against the body limit. Comment lines do
// not count.
export function lineWarnings(message: string, subjectLimit: number, bodyLimit: number): LineWarning[] {
  const warnings: LineWarning[] = [];
  message.split("\n").forEach((text, index) => {
    if (text.startsWith("#")) return;
    const limit = index === 0 ? subjectLimit : bodyLimit;
    const length = [...text].length;
    if (length > limit) warnings.push({ line: index + 1, length, limit });
  });
  return warnings;
}
