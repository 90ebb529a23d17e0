// Traffic with remotes: fetch (the default remote, or every remote), the
// three pulls and a pull from a chosen remote branch, push to the upstream
// or a chosen remote, publishing a branch without upstream (asked unless the
// person said never), a force push with lease (only when allowed, confirmed
// when the settings say so), deleting a remote branch, and Sync: a pull,
// then a push unless the pull left conflicts or an operation in progress.
// Each runs under a progress notice and asks for an HTTPS password once
// when Git could not sign in.
import type { RepositoryStatus } from "../../commands";
import { callGit } from "../../git/call";
import { t } from "../../i18n";
import { settleWrites } from "../actions";
import type { Scm } from "../context";
import type { Status } from "../repository";
import { neverAskBeforePublishing, publishesWithoutAsking } from "../settings";
import { type CredentialPrompts, credentialPrompts, withCredentials } from "./credentials";
import { chooseRemote, remoteList } from "./remotes";

export type PullStrategy = "merge" | "rebase" | "fastForwardOnly";

export function promptsOf(scm: Scm): CredentialPrompts {
  return credentialPrompts(scm);
}

// The address of `remote`, or of the status's remote.
async function remoteUrl(scm: Scm, remote?: string): Promise<string | null> {
  if (remote === undefined) return scm.repository.status?.remoteUrl ?? null;
  const remotes = await remoteList(scm);
  return remotes?.find((r) => r.name === remote)?.fetchUrl ?? null;
}

// One remote operation that answers the status: shown under `progress`,
// retried once with a typed password; its failure told. The new status, or
// null.
async function remotely(scm: Scm, progress: string, url: string | null, operation: () => Promise<Status>): Promise<Status | null> {
  try {
    return await scm.during(progress, () => withCredentials(promptsOf(scm), url, operation));
  } catch (error) {
    scm.repository.failed(error);
    return null;
  }
}

export async function fetchRemote(scm: Scm, remote?: string): Promise<Status | null> {
  const args = remote === undefined ? { vault: scm.vault } : { vault: scm.vault, remote };
  return remotely(scm, t("scm.transfer.fetching"), await remoteUrl(scm, remote), () => scm.repository.changeOrThrow("git_fetch", args));
}

// "Fetch (Prune)" is the same call: Git prunes as its configuration says.
export const fetchPrune = fetchRemote;

export async function fetchAll(scm: Scm): Promise<void> {
  const remotes = await remoteList(scm);
  if (remotes === null) return;
  if (remotes.length === 0) return scm.workspace.notify("info", t("scm.remote.none"));
  for (const remote of remotes) await fetchRemote(scm, remote.name);
}

function integrated(scm: Scm, status: Status): boolean {
  if (status.conflictCount > 0 || status.isMidOperation) {
    scm.workspace.notify("info", t("scm.transfer.stoppedOnConflicts"));
    return false;
  }
  return true;
}

export async function pull(scm: Scm, strategy: PullStrategy): Promise<Status | null> {
  await settleWrites(scm);
  const status = await remotely(scm, t("scm.transfer.pulling"), await remoteUrl(scm), () => scm.repository.changeOrThrow("git_pull", { vault: scm.vault, strategy }));
  await scm.workspace.session.reload();
  if (status !== null) integrated(scm, status);
  return status;
}

// Fetches a chosen remote, then merges one of its branches.
export async function pullFrom(scm: Scm): Promise<void> {
  const remote = await chooseRemote(scm, t("scm.transfer.pullFromTitle"));
  if (remote === null) return;
  if ((await fetchRemote(scm, remote)) === null) return;
  let branches;
  try {
    branches = (await callGit("git_branches", { vault: scm.vault })).filter((b) => b.isRemote && b.name.startsWith(`${remote}/`));
  } catch (error) {
    return scm.repository.failed(error);
  }
  if (branches.length === 0) return scm.workspace.notify("info", t("scm.transfer.noRemoteBranches", { remote }));
  const chosen = await scm.pick(t("scm.transfer.pullBranchTitle", { remote }), t("scm.branch.branchPlaceholder"), branches.map((b) => ({ id: b.name, label: b.name })));
  if (chosen === null) return;
  await settleWrites(scm);
  const status = await scm.repository.change("git_merge", { vault: scm.vault, reference: chosen });
  await scm.workspace.session.reload();
  if (status !== null) integrated(scm, status);
}

async function send(scm: Scm, remote: string | undefined, branch: string | undefined, forceWithLease: boolean): Promise<Status | null> {
  const args = { vault: scm.vault, ...(remote === undefined ? {} : { remote }), ...(branch === undefined ? {} : { branch }), forceWithLease };
  return remotely(scm, t("scm.transfer.pushing"), await remoteUrl(scm, remote), () => scm.repository.changeOrThrow("git_push", args));
}

// A branch without upstream: asked (unless never), then pushed to the
// chosen remote, which becomes its upstream.
async function publishBranch(scm: Scm, branch: string, forceWithLease: boolean): Promise<Status | null> {
  if (!publishesWithoutAsking()) {
    const choice = await scm.choose(t("scm.transfer.publishTitle", { branch }), t("scm.transfer.publishText"), [
      { id: "publish", label: t("scm.transfer.publish") },
      { id: "never", label: t("scm.transfer.publishNever") },
    ]);
    if (choice === null) return null;
    if (choice === "never") neverAskBeforePublishing();
  }
  const remote = await chooseRemote(scm, t("scm.transfer.publishRemoteTitle", { branch }));
  if (remote === null) return null;
  return send(scm, remote, branch, forceWithLease);
}

function currentBranch(scm: Scm): { status: Status; branch: string } | null {
  const status = scm.repository.status;
  if (status === null) return null;
  if (status.branch === null || status.isDetachedHead) {
    scm.workspace.notify("info", t("scm.transfer.detached"));
    return null;
  }
  return { status, branch: status.branch };
}

// Pushes the current branch to its upstream, publishing it when it has none.
export async function push(scm: Scm, forceWithLease = false): Promise<Status | null> {
  const current = currentBranch(scm);
  if (current === null) return null;
  if (current.status.upstream === null) return publishBranch(scm, current.branch, forceWithLease);
  return send(scm, undefined, undefined, forceWithLease);
}

export async function pushTo(scm: Scm, forceWithLease = false): Promise<Status | null> {
  const current = currentBranch(scm);
  if (current === null) return null;
  const remote = await chooseRemote(scm, t("scm.transfer.pushToTitle"));
  if (remote === null) return null;
  return send(scm, remote, current.branch, forceWithLease);
}

// Force pushes are offered only when allowed, and asked first when the
// settings say so.
export async function forcePush(scm: Scm, to: "upstream" | "chosen"): Promise<Status | null> {
  const settings = scm.settings();
  if (!settings.gitAllowForcePush) {
    scm.workspace.notify("info", t("scm.transfer.forceNotAllowed"));
    return null;
  }
  if (settings.gitConfirmForcePush && !(await scm.confirm(t("scm.transfer.forceTitle"), t("scm.transfer.forceText"), t("scm.transfer.forcePush"), true))) return null;
  return to === "upstream" ? push(scm, true) : pushTo(scm, true);
}

export async function deleteRemoteBranch(scm: Scm): Promise<void> {
  let branches;
  try {
    branches = (await callGit("git_branches", { vault: scm.vault })).filter((b) => b.isRemote);
  } catch (error) {
    return scm.repository.failed(error);
  }
  if (branches.length === 0) return scm.workspace.notify("info", t("scm.transfer.noRemoteBranchesAtAll"));
  const chosen = await scm.pick(t("scm.transfer.deleteRemoteBranchTitle"), t("scm.branch.branchPlaceholder"), branches.map((b) => ({ id: b.name, label: b.name })));
  if (chosen === null) return;
  const slash = chosen.indexOf("/");
  const remote = chosen.slice(0, slash);
  const name = chosen.slice(slash + 1);
  if (!(await scm.confirm(t("scm.transfer.deleteRemoteBranchConfirm", { name, remote }), t("scm.transfer.deleteRemoteBranchText"), t("scm.branch.delete"), true))) return;
  await remotely(scm, t("scm.transfer.pushing"), await remoteUrl(scm, remote), () => scm.repository.changeOrThrow("git_delete_remote_branch", { vault: scm.vault, name, remote }));
}

// Whether a pull's status lets Sync push.
function pushAfterPull(status: RepositoryStatus | Status): boolean {
  return status.conflictCount === 0 && !status.isMidOperation;
}

// Sync: only with an upstream; confirmed when the settings say so; a pull
// (a rebase when asked or set, else a merge), then the push, unless the
// pull stopped on conflicts or left an operation in progress.
export async function sync(scm: Scm, options: { rebase?: boolean; confirmed?: boolean } = {}): Promise<boolean> {
  const status = scm.repository.status;
  if (status === null) return false;
  if (status.upstream === null) {
    scm.workspace.notify("info", t("gitErrors.noUpstreamBranch"));
    return false;
  }
  const settings = scm.settings();
  if (settings.gitConfirmSync && !options.confirmed) {
    const text = t("scm.transfer.syncText", { upstream: status.upstream });
    if (!(await scm.confirm(t("scm.transfer.syncTitle"), text, t("scm.transfer.sync")))) return false;
  }
  const strategy: PullStrategy = (options.rebase ?? settings.gitRebaseWhenSync) ? "rebase" : "merge";
  await settleWrites(scm);
  const url = status.remoteUrl;
  try {
    return await scm.during(t("scm.transfer.syncing"), async () => {
      const prompts = promptsOf(scm);
      const pulled = await withCredentials(prompts, url, () => scm.repository.changeOrThrow("git_pull", { vault: scm.vault, strategy }));
      await scm.workspace.session.reload();
      if (!pushAfterPull(pulled)) {
        integrated(scm, pulled);
        return false;
      }
      await withCredentials(prompts, url, () => scm.repository.changeOrThrow("git_push", { vault: scm.vault, forceWithLease: false }));
      return true;
    });
  } catch (error) {
    scm.repository.failed(error);
    return false;
  }
}
