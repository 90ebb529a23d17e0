// Worktrees: a second checkout of the repository in a folder of its own.
// Adding one asks for the folder (the vault-access dialog) and the branch,
// an existing one or a new one; one can be removed, opened as a vault in
// this window, or opened in a new window. The worktree commands answer
// worktree lists, so the status is read again after a change.
import type { Worktree } from "../commands";
import type { Frozen } from "../bridge";
import { errorText, invoke } from "../bridge";
import { callGit } from "../git/call";
import { t } from "../i18n";
import { showVault } from "../window/start";
import type { PickItem, Scm } from "./context";

async function listed(scm: Scm): Promise<readonly Frozen<Worktree>[] | null> {
  try {
    return await callGit("git_worktrees", { vault: scm.vault });
  } catch (error) {
    scm.repository.failed(error);
    return null;
  }
}

function worktreeItems(worktrees: readonly Frozen<Worktree>[]): PickItem[] {
  return worktrees.map((w) => ({
    id: w.path,
    label: w.path,
    detail: [w.branch ?? w.commitId.slice(0, 7), w.isPrimary ? t("scm.worktree.primary") : "", w.isMissing ? t("scm.worktree.missing") : "", w.isLocked ? t("scm.worktree.locked") : ""]
      .filter((d) => d !== "")
      .join(" · "),
  }));
}

async function pickWorktree(scm: Scm, title: string, withPrimary: boolean): Promise<string | null> {
  const worktrees = await listed(scm);
  if (worktrees === null) return null;
  const offered = worktrees.filter((w) => withPrimary || !w.isPrimary);
  if (offered.length === 0) {
    scm.workspace.notify("info", t("scm.worktree.none"));
    return null;
  }
  return scm.pick(title, t("scm.worktree.placeholder"), worktreeItems(offered));
}

// The branch of a new worktree: an existing local branch not checked out,
// or a new one of the typed name; null when cancelled.
async function branchForWorktree(scm: Scm): Promise<{ branch: string; createBranch: boolean } | null> {
  let branches;
  try {
    branches = (await callGit("git_branches", { vault: scm.vault })).filter((b) => !b.isRemote && !b.isCurrent);
  } catch (error) {
    scm.repository.failed(error);
    return null;
  }
  const chosen = await scm.pick(t("scm.worktree.branchTitle"), t("scm.branch.branchPlaceholder"), [
    { id: "new:", label: t("scm.branch.create") },
    ...branches.map((b) => ({ id: `branch:${b.name}`, label: b.name, detail: (b.commitId ?? "").slice(0, 7) })),
  ]);
  if (chosen === null) return null;
  if (chosen.startsWith("branch:")) return { branch: chosen.slice("branch:".length), createBranch: false };
  const name = await scm.askText(t("scm.branch.createTitle"), t("scm.branch.nameLabel"), t("scm.worktree.add"));
  return name === null ? null : { branch: name, createBranch: true };
}

export async function addWorktree(scm: Scm): Promise<void> {
  const branch = await branchForWorktree(scm);
  if (branch === null) return;
  let folder;
  try {
    folder = await invoke("vault_request_access");
  } catch (error) {
    return scm.workspace.notify("error", errorText(error));
  }
  if (folder === null) return;
  try {
    await callGit("git_add_worktree", { vault: scm.vault, destination: folder.id, ...branch });
    scm.workspace.notify("info", t("scm.worktree.added", { branch: branch.branch }));
  } catch (error) {
    scm.repository.failed(error);
  }
  await scm.repository.refresh();
}

export async function removeWorktree(scm: Scm): Promise<void> {
  const path = await pickWorktree(scm, t("scm.worktree.removeTitle"), false);
  if (path === null) return;
  if (!(await scm.confirm(t("scm.worktree.removeConfirm"), t("scm.worktree.removeText", { path }), t("scm.worktree.remove"), true))) return;
  try {
    await callGit("git_remove_worktree", { vault: scm.vault, path, force: false });
  } catch (error) {
    scm.repository.failed(error);
  }
  await scm.repository.refresh();
}

async function worktreeVault(scm: Scm, title: string) {
  const path = await pickWorktree(scm, title, false);
  if (path === null) return null;
  try {
    return await callGit("git_worktree_handle", { vault: scm.vault, path });
  } catch (error) {
    scm.repository.failed(error);
    return null;
  }
}

export async function openWorktree(scm: Scm): Promise<void> {
  const vault = await worktreeVault(scm, t("scm.worktree.openTitle"));
  if (vault !== null) await showVault(vault, false);
}

export async function openWorktreeInNewWindow(scm: Scm): Promise<void> {
  const vault = await worktreeVault(scm, t("scm.worktree.openTitle"));
  if (vault === null) return;
  try {
    await invoke("window_open_vault", { vault: vault.id });
  } catch (error) {
    scm.workspace.notify("error", errorText(error));
  }
}
