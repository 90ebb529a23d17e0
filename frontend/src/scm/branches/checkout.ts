// Switching what the working tree holds: a local branch, a remote branch (as
// a local branch that tracks it), or a tag or commit with HEAD detached.
// When Git refuses because local changes are in the way, the person may
// stash them and check out, or (for a local branch) check out anyway, which
// overwrites them. Editors' pending saves go to disk first; the vault is read
// again after the working files changed.
import { GitError } from "../../bridge";
import { t } from "../../i18n";
import { settleWrites } from "../actions";
import type { Scm } from "../context";
import type { Status } from "../repository";

// Git's refusal to check out over local changes: its conflict code, or a
// message that names the checkout.
export function refusedForLocalChanges(error: unknown): boolean {
  return error instanceof GitError && (error.code === "mergeConflict" || /checkout/i.test(error.message));
}

export type CheckoutTarget =
  | { readonly kind: "branch"; readonly name: string }
  | { readonly kind: "remote"; readonly name: string }
  | { readonly kind: "detached"; readonly reference: string };

function label(target: CheckoutTarget): string {
  return target.kind === "detached" ? target.reference : target.name;
}

function send(scm: Scm, target: CheckoutTarget, force: boolean): Promise<Status> {
  const vault = scm.vault;
  if (target.kind === "branch") return scm.repository.changeOrThrow("git_checkout_branch", { vault, name: target.name, force });
  if (target.kind === "remote") return scm.repository.changeOrThrow("git_checkout_remote_branch", { vault, name: target.name });
  return scm.repository.changeOrThrow("git_checkout_detached", { vault, reference: target.reference });
}

// Runs `attempt`; on a refusal over local changes asks what to do and, as
// told, stashes them (then tries again) or runs `forced`. True when the
// checkout happened.
async function withCheckoutRetry(scm: Scm, name: string, attempt: () => Promise<unknown>, forced: (() => Promise<unknown>) | null): Promise<boolean> {
  try {
    await attempt();
    return true;
  } catch (error) {
    if (!refusedForLocalChanges(error)) {
      scm.repository.failed(error);
      return false;
    }
  }
  return offerAfterRefusal(scm, name, attempt, forced);
}

// After a refusal over local changes: stash them and try again, or run
// `forced` when there is one; true when the checkout happened.
export async function offerAfterRefusal(scm: Scm, name: string, attempt: () => Promise<unknown>, forced: (() => Promise<unknown>) | null): Promise<boolean> {
  const choices = [{ id: "stash", label: t("scm.branch.stashAndCheckout") }];
  if (forced !== null) choices.push({ id: "force", label: t("scm.branch.forceCheckout") });
  const choice = await scm.choose(t("scm.branch.refusedTitle", { name }), t("scm.branch.refusedText"), choices);
  try {
    if (choice === "force" && forced !== null) {
      await forced();
      return true;
    }
    if (choice === "stash") {
      await scm.repository.changeOrThrow("git_create_stash", { vault: scm.vault, includeUntracked: true });
      await attempt();
      return true;
    }
  } catch (error) {
    scm.repository.failed(error);
  }
  return false;
}

export async function checkout(scm: Scm, target: CheckoutTarget): Promise<boolean> {
  await settleWrites(scm);
  const forced = target.kind === "branch" ? () => send(scm, target, true) : null;
  const done = await withCheckoutRetry(scm, label(target), () => send(scm, target, false), forced);
  await scm.workspace.session.reload();
  return done;
}
