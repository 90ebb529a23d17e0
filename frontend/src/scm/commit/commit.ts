// Committing: what the commit covers (the staged changes; all of them with
// smart commit or a commit-all action; an empty commit when nothing
// changed), the message (the box, else the message-editor tab with its
// template), the sign-off, and the identity form when Git has no name and
// address to commit with, after which the commit is tried again.
import type { CommandArgs, CommitIdentity } from "../../commands";
import { GitError } from "../../bridge";
import { callGit } from "../../git/call";
import { t } from "../../i18n";
import type { Scm } from "../context";
import type { Status } from "../repository";
import { readPostCommitCommand, rememberCommitMessage, type ScmSettings, writePostCommitCommand, writeScmSetting } from "../settings";
import { push, sync } from "../remotes/transfer";
import { settleWrites } from "../actions";
import { acceptedMessage, commitTemplate, signedOff, templateChanges } from "./message";
import { editMessageInTab } from "./editorTab";

export interface CommitRequest {
  readonly all?: boolean; // a commit-all action
  readonly amend?: boolean;
  readonly signOff?: boolean;
  readonly empty?: boolean; // "Commit Empty"
  readonly then?: "push" | "sync"; // "Commit & Push", "Commit & Sync"
}

type CommitCommand = "git_commit_staged" | "git_commit_all" | "git_amend_last_commit" | "git_commit_empty";

// Runs the commit; on "missingCommitIdentity" asks for the identity, saves
// it and tries once more. True when a commit was written.
async function send(scm: Scm, command: CommitCommand, args: CommandArgs<CommitCommand>): Promise<boolean> {
  const run = () => scm.repository.changeOrThrow(command, args as never);
  try {
    await run();
    return true;
  } catch (error) {
    if (!(error instanceof GitError && error.code === "missingCommitIdentity")) {
      scm.repository.failed(error);
      return false;
    }
  }
  const identity = await scm.ask<{ name: string; email: string } | null>((answer) => ({
    kind: "identity",
    title: t("scm.identity.title"),
    text: t("scm.identity.text"),
    answer,
  }));
  if (identity === null) return false;
  if ((await scm.repository.change("git_configure_identity", { vault: scm.vault, name: identity.name, email: identity.email })) === null) return false;
  try {
    await run();
    return true;
  } catch (error) {
    scm.repository.failed(error);
    return false;
  }
}

async function withSignOff(scm: Scm, message: string, signOff: boolean): Promise<string | null> {
  if (!signOff) return message;
  try {
    const identity: CommitIdentity = await callGit("git_commit_identity", { vault: scm.vault });
    return signedOff(message, identity);
  } catch (error) {
    scm.repository.failed(error);
    return null;
  }
}

function done(scm: Scm, message: string): void {
  rememberCommitMessage(scm.vault, message);
  scm.change({ message: "" });
}

async function emptyCommit(scm: Scm, status: Status, request: CommitRequest): Promise<boolean> {
  if (status.isMidOperation) {
    scm.workspace.notify("info", t("scm.commit.nothingToCommit"));
    return false;
  }
  if (!request.empty && !(await scm.confirm(t("scm.commit.emptyTitle"), t("scm.commit.emptyText"), t("scm.commit.createEmpty")))) return false;
  let message = scm.view.get().message.trim();
  if (message === "") {
    const typed = await scm.ask<string | null>((answer) => ({ kind: "text", title: t("scm.commit.emptyTitle"), label: t("scm.commit.messageLabel"), confirm: t("scm.commit.createEmpty"), answer }));
    message = typed?.trim() ?? "";
  }
  if (message === "") {
    scm.workspace.notify("info", t("scm.commit.canceledEmpty"));
    return false;
  }
  const full = await withSignOff(scm, message, request.signOff ?? false);
  if (full === null || !(await send(scm, "git_commit_empty", { vault: scm.vault, message: full }))) return false;
  done(scm, message);
  return true;
}

// With nothing staged and smart commit off: the suggestion to turn it on
// (its "Always" turns it on for next time), then stop.
async function suggestSmartCommit(scm: Scm): Promise<void> {
  if (!scm.settings().gitSuggestSmartCommit) return scm.workspace.notify("info", t("scm.commit.nothingStaged"));
  const choice = await scm.ask<string | null>((answer) => ({
    kind: "choice",
    title: t("scm.commit.nothingStagedTitle"),
    text: t("scm.commit.suggestSmart"),
    choices: [
      { id: "always", label: t("scm.commit.smartAlways") },
      { id: "never", label: t("scm.commit.smartNever") },
    ],
    answer,
  }));
  if (choice === "always") writeScmSetting("gitSmartCommit", true);
  if (choice === "never") writeScmSetting("gitSuggestSmartCommit", false);
  scm.settings();
}

// What runs after a commit: the action asked for (remembered for the vault
// while the settings say so), else the remembered one, else the setting's.
export function postCommitCommand(vault: string, settings: ScmSettings, asked: "push" | "sync" | undefined): "push" | "sync" | null {
  if (asked !== undefined) return asked;
  const remembered = settings.gitRememberPostCommitCommand ? readPostCommitCommand(vault) : null;
  if (remembered !== null) return remembered;
  return settings.gitPostCommitCommand === "none" ? null : settings.gitPostCommitCommand;
}

export async function commit(scm: Scm, request: CommitRequest = {}): Promise<void> {
  if (!(await commitOnly(scm, request))) return;
  const settings = scm.settings();
  if (request.then !== undefined && settings.gitRememberPostCommitCommand) writePostCommitCommand(scm.vault, request.then);
  const after = postCommitCommand(scm.vault, settings, request.then);
  if (after === "push") await push(scm);
  if (after === "sync") await sync(scm);
}

// The commit itself; true when one was written.
async function commitOnly(scm: Scm, request: CommitRequest): Promise<boolean> {
  await settleWrites(scm);
  await scm.repository.refresh();
  const status = scm.repository.status;
  if (status === null) return false;
  const settings = scm.settings();
  const amend = request.amend ?? false;
  let message = scm.view.get().message;

  if (amend) {
    const text = message.trim() === "" ? "" : await withSignOff(scm, message.trim(), request.signOff ?? false);
    if (text === null || !(await send(scm, "git_amend_last_commit", text === "" ? { vault: scm.vault } : { vault: scm.vault, message: text }))) return false;
    done(scm, message);
    return true;
  }
  const changed = status.unstagedCount + status.untrackedCount + status.conflictCount > 0;
  if (request.empty || (status.stagedCount === 0 && !changed)) return emptyCommit(scm, status, request);
  let all = request.all ?? false;
  if (status.stagedCount === 0) {
    if (!(settings.gitSmartCommit || all)) {
      await suggestSmartCommit(scm);
      return false;
    }
    all = true;
  }
  if (message.trim() === "" && settings.gitUseEditorAsCommitInput) {
    const written = await editMessageInTab(scm.workspace, commitTemplate(status.branch, templateChanges(status, all)));
    if (written === null) return false;
    message = acceptedMessage(written);
    if (message === "") {
      scm.workspace.notify("info", t("scm.commit.canceledEmpty"));
      return false;
    }
  }
  const full = await withSignOff(scm, message.trim(), request.signOff ?? false);
  if (full === null || !(await send(scm, all ? "git_commit_all" : "git_commit_staged", { vault: scm.vault, message: full }))) return false;
  done(scm, message.trim());
  return true;
}
