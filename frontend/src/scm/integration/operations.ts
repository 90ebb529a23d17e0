// Bringing other work into the current branch: merge or rebase onto a
// chosen branch, cherry-pick a commit, reset to a commit (soft, mixed or
// hard, confirmed); and the operation Git stopped at conflicts: continue it
// (with the message in the box, else Git's prepared one) or abort it.
// Editors' pending saves go to disk first; the vault is read again after the
// working files changed.
import { callGit } from "../../git/call";
import { t } from "../../i18n";
import { settleWrites } from "../actions";
import type { Scm } from "../context";
import type { Status } from "../repository";

type ResetMode = "soft" | "mixed" | "hard";

async function integrate(scm: Scm, run: () => Promise<Status | null>): Promise<Status | null> {
  await settleWrites(scm);
  const status = await run();
  await scm.workspace.session.reload();
  if (status !== null && status.conflictCount > 0) scm.workspace.notify("info", t("scm.operation.conflicts", { count: status.conflictCount }));
  return status;
}

async function pickBranch(scm: Scm, title: string): Promise<string | null> {
  let branches;
  try {
    branches = (await callGit("git_branches", { vault: scm.vault })).filter((b) => !b.isCurrent);
  } catch (error) {
    scm.repository.failed(error);
    return null;
  }
  if (branches.length === 0) {
    scm.workspace.notify("info", t("scm.branch.noOther"));
    return null;
  }
  return scm.pick(title, t("scm.branch.branchPlaceholder"), branches.map((b) => ({ id: b.name, label: b.name, detail: (b.commitId ?? "").slice(0, 7) })));
}

export async function merge(scm: Scm, reference?: string): Promise<Status | null> {
  const chosen = reference ?? (await pickBranch(scm, t("scm.operation.mergeTitle")));
  if (chosen === null) return null;
  return integrate(scm, () => scm.repository.change("git_merge", { vault: scm.vault, reference: chosen }));
}

export async function rebase(scm: Scm, reference?: string): Promise<Status | null> {
  const chosen = reference ?? (await pickBranch(scm, t("scm.operation.rebaseTitle")));
  if (chosen === null) return null;
  return integrate(scm, () => scm.repository.change("git_rebase", { vault: scm.vault, reference: chosen }));
}

export async function cherryPick(scm: Scm, commitId: string): Promise<Status | null> {
  return integrate(scm, () => scm.repository.change("git_cherry_pick", { vault: scm.vault, reference: commitId }));
}

// Resets the branch to `reference` in the mode picked, after a
// confirmation that says what the mode keeps.
export async function reset(scm: Scm, reference: string): Promise<Status | null> {
  const mode = (await scm.choose(t("scm.operation.resetTitle", { reference: reference.slice(0, 12) }), t("scm.operation.resetText"), [
    { id: "soft", label: t("scm.operation.resetSoft") },
    { id: "mixed", label: t("scm.operation.resetMixed") },
    { id: "hard", label: t("scm.operation.resetHard") },
  ])) as ResetMode | null;
  if (mode === null) return null;
  if (!(await scm.confirm(t("scm.operation.resetConfirmTitle", { mode: t(`scm.operation.reset.${mode}`) }), t(`scm.operation.resetWarning.${mode}`), t("scm.operation.resetConfirm"), mode === "hard"))) return null;
  return integrate(scm, () => scm.repository.change("git_reset", { vault: scm.vault, reference, mode }));
}

// The message a continued step is committed with: the box's text, else the
// message Git prepared for the operation; none when both are empty.
export function continueMessage(boxText: string, status: Pick<Status, "inputTemplate" | "rebaseMessage">): string | undefined {
  const candidates = [boxText, status.inputTemplate ?? "", status.rebaseMessage ?? ""].map((m) => m.trim());
  return candidates.find((m) => m !== "");
}

export async function continueOperation(scm: Scm): Promise<Status | null> {
  const status = scm.repository.status;
  if (status === null) return null;
  const message = continueMessage(scm.view.get().message, status);
  const next = await integrate(scm, () => scm.repository.change("git_continue_operation", message === undefined ? { vault: scm.vault } : { vault: scm.vault, message }));
  if (next !== null && !next.isMidOperation) scm.change({ message: "" });
  return next;
}

export async function abortOperation(scm: Scm): Promise<Status | null> {
  if (!(await scm.confirm(t("scm.operation.abortTitle"), t("scm.operation.abortText"), t("scm.operation.abort"), true))) return null;
  return integrate(scm, () => scm.repository.change("git_abort_operation", { vault: scm.vault }));
}

// "Merging (step 2 of 5)" for the banner.
export function operationLabel(status: Pick<Status, "operation" | "operationCurrentStep" | "operationTotalSteps">): string {
  const name = t(`scm.operation.${status.operation}`);
  if (status.operationCurrentStep === null || status.operationTotalSteps === null) return name;
  return t("scm.operation.step", { name, step: status.operationCurrentStep, total: status.operationTotalSteps });
}
