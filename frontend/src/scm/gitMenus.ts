// The Git actions of the source-control view's "…" menu, by group; each
// group opens as a menu of its own.
import { t } from "../i18n";
import type { MenuItem } from "../workspace/ContextMenu";
import { checkoutDetachedPicker, checkoutPicker, createBranch, createBranchFrom, deleteBranch, renameBranch } from "./branches/branches";
import type { Scm } from "./context";
import { merge, rebase } from "./integration/operations";
import { addRemote, removeRemote } from "./remotes/remotes";
import { forgetSignInToken, signInWithToken } from "./remotes/account";
import { deleteRemoteBranch, fetchAll, fetchPrune, fetchRemote, forcePush, pull, pullFrom, push, pushTo, sync } from "./remotes/transfer";
import { applyStash, dropAllStashes, dropStash, popLatestStash, popStash, stash } from "./stashes";
import { createTag, deleteRemoteTag, deleteTag, pushTags } from "./tags";
import { addWorktree, openWorktree, openWorktreeInNewWindow, removeWorktree } from "./worktrees";

export interface MenuGroup {
  readonly id: string;
  readonly label: string;
  readonly items: readonly MenuItem[];
}

const item = (id: string, label: string, run: () => Promise<unknown>): MenuItem => ({ id, label, run: () => void run() });

export function gitMenuGroups(scm: Scm): MenuGroup[] {
  const forced = scm.settings().gitAllowForcePush
    ? [item("forcePush", t("scm.transfer.forcePushAction"), () => forcePush(scm, "upstream")), item("forcePushTo", t("scm.transfer.forcePushToAction"), () => forcePush(scm, "chosen"))]
    : [];
  return [
    {
      id: "pullPushMenu",
      label: t("scm.transfer.pullPushMenu"),
      items: [
        item("sync", t("scm.transfer.sync"), () => sync(scm)),
        item("syncRebase", t("scm.transfer.syncRebase"), () => sync(scm, { rebase: true })),
        item("pull", t("scm.transfer.pullMerge"), () => pull(scm, "merge")),
        item("pullRebase", t("scm.transfer.pullRebase"), () => pull(scm, "rebase")),
        item("pullFastForward", t("scm.transfer.pullFastForward"), () => pull(scm, "fastForwardOnly")),
        item("pullFrom", t("scm.transfer.pullFrom"), () => pullFrom(scm)),
        item("push", t("scm.transfer.push"), () => push(scm)),
        item("pushTo", t("scm.transfer.pushTo"), () => pushTo(scm)),
        ...forced,
        item("fetch", t("scm.transfer.fetch"), () => fetchRemote(scm)),
        item("fetchPrune", t("scm.transfer.fetchPrune"), () => fetchPrune(scm)),
        item("fetchAll", t("scm.transfer.fetchAll"), () => fetchAll(scm)),
      ],
    },
    {
      id: "branchMenu",
      label: t("scm.branch.menu"),
      items: [
        item("checkoutTo", t("scm.branch.checkoutTo"), () => checkoutPicker(scm)),
        item("checkoutDetached", t("scm.branch.detach"), () => checkoutDetachedPicker(scm)),
        item("createBranch", t("scm.branch.create"), () => createBranch(scm)),
        item("createBranchFrom", t("scm.branch.createFrom"), () => createBranchFrom(scm)),
        item("renameBranch", t("scm.branch.rename"), () => renameBranch(scm)),
        item("deleteBranch", t("scm.branch.deleteAction"), () => deleteBranch(scm)),
        item("mergeBranch", t("scm.operation.mergeAction"), () => merge(scm)),
        item("rebaseBranch", t("scm.operation.rebaseAction"), () => rebase(scm)),
      ],
    },
    {
      id: "stashMenu",
      label: t("scm.stash.menu"),
      items: [
        item("stash", t("scm.stash.stash"), () => stash(scm, "plain")),
        item("stashUntracked", t("scm.stash.stashUntracked"), () => stash(scm, "untracked")),
        item("stashStaged", t("scm.stash.stashStaged"), () => stash(scm, "staged")),
        item("applyStash", t("scm.stash.apply"), () => applyStash(scm)),
        item("popStash", t("scm.stash.pop"), () => popStash(scm)),
        item("popLatestStash", t("scm.stash.popLatest"), () => popLatestStash(scm)),
        item("dropStash", t("scm.stash.dropAction"), () => dropStash(scm)),
        item("dropAllStashes", t("scm.stash.dropAllAction"), () => dropAllStashes(scm)),
      ],
    },
    {
      id: "tagMenu",
      label: t("scm.tag.menu"),
      items: [
        item("createTag", t("scm.tag.createAction"), () => createTag(scm)),
        item("deleteTag", t("scm.tag.deleteAction"), () => deleteTag(scm)),
        item("pushTags", t("scm.tag.pushAction"), () => pushTags(scm)),
        item("deleteRemoteTag", t("scm.tag.deleteRemoteAction"), () => deleteRemoteTag(scm)),
      ],
    },
    {
      id: "worktreeMenu",
      label: t("scm.worktree.menu"),
      items: [
        item("addWorktree", t("scm.worktree.addAction"), () => addWorktree(scm)),
        item("openWorktree", t("scm.worktree.openAction"), () => openWorktree(scm)),
        item("openWorktreeInNewWindow", t("scm.worktree.openInNewWindow"), () => openWorktreeInNewWindow(scm)),
        item("removeWorktree", t("scm.worktree.removeAction"), () => removeWorktree(scm)),
      ],
    },
    {
      id: "remoteMenu",
      label: t("scm.remote.menu"),
      items: [
        item("addRemote", t("scm.remote.addAction"), () => addRemote(scm)),
        item("removeRemote", t("scm.remote.removeAction"), () => removeRemote(scm)),
        item("deleteRemoteBranch", t("scm.transfer.deleteRemoteBranch"), () => deleteRemoteBranch(scm)),
        item("signInWithToken", t("scm.account.signIn"), () => signInWithToken(scm)),
        item("forgetSignInToken", t("scm.account.forgetAction"), () => forgetSignInToken(scm)),
      ],
    },
  ];
}
