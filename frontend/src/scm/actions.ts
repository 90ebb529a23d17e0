// The change list's actions: initialize, stage, unstage, discard (after a
// confirmation), ignore, open a file as it is or as committed. Writes the
// editors still hold go to disk first, so Git works on what the person sees;
// after an action that rewrote working files the vault is read again.
import { callGit } from "../git/call";
import { gitErrorText } from "../git/errors";
import { t } from "../i18n";
import { fileKind } from "../vault/model/layout";
import type { ChangeRow } from "./changes";
import { baseName } from "./changes";
import type { Scm } from "./context";
import { openTextView } from "./tabs";

const wait = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

// The editors' pending saves, written now.
export async function settleWrites(scm: Scm): Promise<void> {
  const session = scm.workspace.session;
  await Promise.allSettled(session.documents.flushPending());
  await session.notes.settle(5000, wait);
}

export async function initialize(scm: Scm): Promise<void> {
  const status = await scm.repository.change("git_initialize", { vault: scm.vault });
  if (status !== null) scm.workspace.notify("info", t("scm.initialized"));
}

export async function stage(scm: Scm, paths: readonly string[]): Promise<void> {
  if (paths.length === 0) return;
  await settleWrites(scm);
  await scm.repository.change("git_stage", { vault: scm.vault, paths: [...paths] });
}

export async function stageAll(scm: Scm): Promise<void> {
  await settleWrites(scm);
  await scm.repository.change("git_stage_all", { vault: scm.vault });
}

export async function unstage(scm: Scm, paths: readonly string[]): Promise<void> {
  if (paths.length === 0) return;
  await scm.repository.change("git_unstage", { vault: scm.vault, paths: [...paths] });
}

export async function unstageAll(scm: Scm): Promise<void> {
  await scm.repository.change("git_unstage_all", { vault: scm.vault });
}

// Throws away the working-tree changes of the rows: tracked files take their
// staged text back, untracked files go to the system Trash. Asked first.
export async function discard(scm: Scm, rows: readonly ChangeRow[]): Promise<void> {
  const untracked = rows.filter((r) => r.kind === "untracked").map((r) => r.path);
  const tracked = rows.filter((r) => r.kind !== "untracked").map((r) => r.path);
  if (untracked.length + tracked.length === 0) return;
  const one = rows.length === 1 ? baseName(rows[0].path) : null;
  const title =
    one !== null
      ? t(untracked.length === 1 ? "scm.discard.deleteOneTitle" : "scm.discard.oneTitle", { name: one })
      : t("scm.discard.severalTitle", { count: rows.length });
  const text = untracked.length > 0 ? t("scm.discard.untrackedText", { count: untracked.length }) : t("scm.discard.trackedText");
  if (!(await scm.confirm(title, text, t(untracked.length > 0 && tracked.length === 0 ? "scm.discard.delete" : "scm.discard.confirm"), true))) return;
  await settleWrites(scm);
  if (tracked.length > 0) await scm.repository.change("git_restore_tracked_changes", { vault: scm.vault, paths: tracked });
  if (untracked.length > 0) await scm.repository.change("git_remove_untracked_files", { vault: scm.vault, paths: untracked });
  await scm.workspace.session.reload();
}

// Ignore patterns for the rows and folders chosen: a folder with a final "/".
export function ignorePatterns(files: readonly string[], folders: readonly string[]): string[] {
  return [...folders.map((f) => `${f.replace(/\/+$/, "")}/`), ...files];
}

export async function ignore(scm: Scm, files: readonly string[], folders: readonly string[] = []): Promise<void> {
  const patterns = ignorePatterns(files, folders);
  if (patterns.length === 0) return;
  await scm.repository.change("git_append_to_gitignore", { vault: scm.vault, patterns });
}

export async function ignoreHiddenFolder(scm: Scm): Promise<void> {
  const status = await scm.repository.change("git_append_to_gitignore", { vault: scm.vault, patterns: [".tarnwick/"] });
  if (status !== null) scm.change({ ignoreOfferDismissed: true });
}

// Opens the working file: a note in its tab, an attachment in its own
// application, any other file's text read-only.
export async function openFile(scm: Scm, row: ChangeRow): Promise<void> {
  const workspace = scm.workspace;
  if (row.kind === "deleted") return workspace.notify("error", t("scm.deletedFile", { name: baseName(row.path) }));
  if (workspace.session.shown.get().opened?.notes.some((n) => n.path === row.path)) return workspace.openNote(row.path, { permanent: true });
  if (fileKind(row.path) === "attachment") return workspace.openAttachment(row.path);
  try {
    const text = await workspace.session.fs.readText(row.path);
    openTextView(workspace, { key: `file:${row.path}`, title: baseName(row.path), text, path: row.path });
  } catch (error) {
    workspace.notify("error", gitErrorText(error));
  }
}

// The file as the last commit has it, read-only.
export async function openFileAtHead(scm: Scm, path: string): Promise<void> {
  try {
    const text = await callGit("git_file_contents", { vault: scm.vault, path, reference: "HEAD" });
    openTextView(scm.workspace, { key: `head:${path}`, title: t("scm.atHeadTitle", { name: baseName(path) }), text, path });
  } catch (error) {
    scm.repository.failed(error);
  }
}
