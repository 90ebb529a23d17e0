// Branches from the source-control view: the checkout picker (local and
// remote branches, tags, and the ways to make a new branch), creating from
// HEAD, a reference or a commit, renaming, and deleting, which asks first
// and, for a branch whose commits are nowhere else, asks again before
// forcing.
import type { Branch, Tag } from "../../commands";
import type { Frozen } from "../../bridge";
import { GitError } from "../../bridge";
import { callGit } from "../../git/call";
import { t } from "../../i18n";
import { settleWrites } from "../actions";
import type { PickItem, Scm } from "../context";
import { checkout, offerAfterRefusal } from "./checkout";

const short = (id: string | null) => (id ?? "").slice(0, 7);

async function listed(scm: Scm): Promise<{ branches: readonly Frozen<Branch>[]; tags: readonly Frozen<Tag>[] } | null> {
  try {
    const [branches, tags] = await Promise.all([callGit("git_branches", { vault: scm.vault }), callGit("git_tags", { vault: scm.vault })]);
    return { branches, tags };
  } catch (error) {
    scm.repository.failed(error);
    return null;
  }
}

// The checkout picker's entries: the two ways to make a branch, then the
// local branches, the remote branches and the tags, each with its commit.
export function checkoutItems(branches: readonly Frozen<Branch>[], tags: readonly Frozen<Tag>[]): PickItem[] {
  return [
    { id: "new:", label: t("scm.branch.create") },
    { id: "newFrom:", label: t("scm.branch.createFrom") },
    { id: "detach:", label: t("scm.branch.detach") },
    ...branches.map((b) => ({
      id: `${b.isRemote ? "remote" : "branch"}:${b.name}`,
      label: b.name,
      detail: [b.isCurrent ? t("scm.branch.current") : b.isRemote ? t("scm.branch.remote") : "", short(b.commitId)].filter((d) => d !== "").join(" · "),
    })),
    ...tags.map((tag) => ({ id: `tag:${tag.name}`, label: tag.name, detail: [t("scm.branch.tag"), short(tag.commitId)].join(" · ") })),
  ];
}

export async function checkoutPicker(scm: Scm): Promise<void> {
  const lists = await listed(scm);
  if (lists === null) return;
  const chosen = await scm.pick(t("scm.branch.checkoutTitle"), t("scm.branch.checkoutPlaceholder"), checkoutItems(lists.branches, lists.tags));
  if (chosen === null) return;
  const split = chosen.indexOf(":");
  const kind = chosen.slice(0, split);
  const name = chosen.slice(split + 1);
  if (kind === "new") return createBranch(scm);
  if (kind === "newFrom") return createBranchFrom(scm);
  if (kind === "detach") return checkoutDetachedPicker(scm);
  if (kind === "branch") return void (await checkout(scm, { kind: "branch", name }));
  if (kind === "remote") return void (await checkout(scm, { kind: "remote", name }));
  await checkout(scm, { kind: "detached", reference: name });
}

// A tag or a commit (its id typed) checked out with HEAD detached.
export async function checkoutDetachedPicker(scm: Scm): Promise<void> {
  const lists = await listed(scm);
  if (lists === null) return;
  const items: PickItem[] = [
    { id: "commit:", label: t("scm.branch.detachCommit") },
    ...lists.tags.map((tag) => ({ id: `tag:${tag.name}`, label: tag.name, detail: short(tag.commitId) })),
  ];
  const chosen = await scm.pick(t("scm.branch.detachTitle"), t("scm.branch.detachPlaceholder"), items);
  if (chosen === null) return;
  const reference = chosen === "commit:" ? await scm.askText(t("scm.branch.detachTitle"), t("scm.branch.commitLabel"), t("scm.branch.checkout")) : chosen.slice(4);
  if (reference !== null) await checkout(scm, { kind: "detached", reference });
}

// A new branch at `startPoint` (HEAD when absent), checked out at once. When
// the switch is refused over local changes the branch stays and the person
// may stash and switch, or switch anyway.
export async function createBranch(scm: Scm, startPoint?: string): Promise<void> {
  const name = await scm.askText(t("scm.branch.createTitle"), t("scm.branch.nameLabel"), t("scm.branch.createConfirm"));
  if (name === null) return;
  await settleWrites(scm);
  const vault = scm.vault;
  const switchTo = (force: boolean) => () => scm.repository.changeOrThrow("git_checkout_branch", { vault, name, force });
  try {
    await scm.repository.changeOrThrow("git_create_branch", startPoint === undefined ? { vault, name, checkout: true } : { vault, name, startPoint, checkout: true });
  } catch (error) {
    if (!(error instanceof GitError && error.code === "mergeConflict")) return scm.repository.failed(error);
    // The branch exists now; only the switch to it was refused.
    await offerAfterRefusal(scm, name, switchTo(false), switchTo(true));
  }
  await scm.workspace.session.reload();
}

export async function createBranchFrom(scm: Scm): Promise<void> {
  const lists = await listed(scm);
  if (lists === null) return;
  const items: PickItem[] = [
    ...lists.branches.map((b) => ({ id: b.name, label: b.name, detail: short(b.commitId) })),
    ...lists.tags.map((tag) => ({ id: tag.name, label: tag.name, detail: [t("scm.branch.tag"), short(tag.commitId)].join(" · ") })),
  ];
  const from = await scm.pick(t("scm.branch.createFromTitle"), t("scm.branch.refPlaceholder"), items);
  if (from !== null) await createBranch(scm, from);
}

async function pickLocal(scm: Scm, title: string, withCurrent: boolean): Promise<string | null> {
  const lists = await listed(scm);
  if (lists === null) return null;
  const local = lists.branches.filter((b) => !b.isRemote && (withCurrent || !b.isCurrent));
  if (local.length === 0) {
    scm.workspace.notify("info", t("scm.branch.noOther"));
    return null;
  }
  return scm.pick(title, t("scm.branch.branchPlaceholder"), local.map((b) => ({ id: b.name, label: b.name, detail: short(b.commitId) })));
}

// Renames `oldName`, or the current branch.
export async function renameBranch(scm: Scm, oldName?: string): Promise<void> {
  const from = oldName ?? scm.repository.status?.branch ?? null;
  if (from === null || scm.repository.status?.isDetachedHead) return scm.workspace.notify("info", t("scm.branch.noneToRename"));
  const newName = await scm.askText(t("scm.branch.renameTitle", { name: from }), t("scm.branch.nameLabel"), t("scm.branch.renameConfirm"), { value: from });
  if (newName === null || newName === from) return;
  await scm.repository.change("git_rename_branch", { vault: scm.vault, oldName: from, newName });
}

// Deletes a local branch other than the current one, after a confirmation;
// Git's "not fully merged" asks once more, then deletes it anyway.
export async function deleteBranch(scm: Scm, name?: string): Promise<void> {
  const chosen = name ?? (await pickLocal(scm, t("scm.branch.deleteTitle"), false));
  if (chosen === null) return;
  if (!(await scm.confirm(t("scm.branch.deleteConfirmTitle", { name: chosen }), t("scm.branch.deleteText"), t("scm.branch.delete"), true))) return;
  try {
    await scm.repository.changeOrThrow("git_delete_branch", { vault: scm.vault, name: chosen, force: false });
    return;
  } catch (error) {
    if (!(error instanceof GitError && error.code === "branchNotFullyMerged")) return scm.repository.failed(error);
  }
  if (!(await scm.confirm(t("scm.branch.notMergedTitle", { name: chosen }), t("scm.branch.notMergedText"), t("scm.branch.deleteAnyway"), true))) return;
  await scm.repository.change("git_delete_branch", { vault: scm.vault, name: chosen, force: true });
}
