// Stashes: put the local changes aside (all of them, with the untracked
// files, or only the staged ones) under an optional message, and bring one
// back (apply, pop, pop the latest) or drop it, or drop them all, one
// "stash@{0}" per stash of the last list Git answered. Editors' pending
// saves go to disk first; the vault is read again after the working files
// changed.
import type { Stash } from "../commands";
import type { Frozen } from "../bridge";
import { callGit } from "../git/call";
import { t } from "../i18n";
import { settleWrites } from "./actions";
import type { PickItem, Scm } from "./context";
import { relativeTime } from "./time";

export type StashKind = "plain" | "untracked" | "staged";

const LATEST = "stash@{0}";

export function stashArgs(vault: string, kind: StashKind, message: string): { vault: string; message?: string; includeUntracked: boolean; stagedOnly?: boolean } {
  const trimmed = message.trim();
  return {
    vault,
    ...(trimmed === "" ? {} : { message: trimmed }),
    // A staged-only stash never holds untracked files (the native side
    // ignores the flag with it).
    includeUntracked: kind === "untracked",
    ...(kind === "staged" ? { stagedOnly: true } : {}),
  };
}

export async function stash(scm: Scm, kind: StashKind): Promise<void> {
  const message = await scm.ask<string | null>((answer) => ({
    kind: "text",
    title: t(`scm.stash.title.${kind}`),
    label: t("scm.stash.messageLabel"),
    confirm: t("scm.stash.confirm"),
    answer,
  }));
  if (message === null) return;
  await settleWrites(scm);
  const status = await scm.repository.change("git_create_stash", stashArgs(scm.vault, kind, message));
  if (status !== null) await scm.workspace.session.reload();
}

async function stashList(scm: Scm): Promise<readonly Frozen<Stash>[] | null> {
  try {
    return await callGit("git_stashes", { vault: scm.vault });
  } catch (error) {
    scm.repository.failed(error);
    return null;
  }
}

function stashItems(stashes: readonly Frozen<Stash>[], now = Date.now()): PickItem[] {
  return stashes.map((s) => ({ id: s.id, label: s.message, detail: `${s.id} · ${relativeTime(s.createdAt, now)}` }));
}

async function pickStash(scm: Scm, title: string): Promise<string | null> {
  const stashes = await stashList(scm);
  if (stashes === null) return null;
  if (stashes.length === 0) {
    scm.workspace.notify("info", t("scm.stash.none"));
    return null;
  }
  return scm.pick(title, t("scm.stash.placeholder"), stashItems(stashes));
}

async function bringBack(scm: Scm, identifier: string, dropAfterApply: boolean): Promise<void> {
  await settleWrites(scm);
  const status = await scm.repository.change("git_apply_stash", { vault: scm.vault, identifier, dropAfterApply });
  if (status !== null) await scm.workspace.session.reload();
}

export async function applyStash(scm: Scm): Promise<void> {
  const id = await pickStash(scm, t("scm.stash.applyTitle"));
  if (id !== null) await bringBack(scm, id, false);
}

export async function popStash(scm: Scm): Promise<void> {
  const id = await pickStash(scm, t("scm.stash.popTitle"));
  if (id !== null) await bringBack(scm, id, true);
}

export async function popLatestStash(scm: Scm): Promise<void> {
  await bringBack(scm, LATEST, true);
}

export async function dropStash(scm: Scm): Promise<void> {
  const id = await pickStash(scm, t("scm.stash.dropTitle"));
  if (id === null) return;
  if (!(await scm.confirm(t("scm.stash.dropConfirmTitle", { id }), t("scm.stash.dropText"), t("scm.stash.drop"), true))) return;
  try {
    await callGit("git_drop_stash", { vault: scm.vault, identifier: id });
  } catch (error) {
    scm.repository.failed(error);
  }
  await scm.repository.refresh();
}

// Drops the newest stash as often as the last list answered holds stashes.
export async function dropAllStashes(scm: Scm): Promise<void> {
  let stashes = await stashList(scm);
  if (stashes === null) return;
  if (stashes.length === 0) return scm.workspace.notify("info", t("scm.stash.none"));
  if (!(await scm.confirm(t("scm.stash.dropAllTitle", { count: stashes.length }), t("scm.stash.dropText"), t("scm.stash.dropAll"), true))) return;
  try {
    while (stashes.length > 0) stashes = await callGit("git_drop_stash", { vault: scm.vault, identifier: LATEST });
  } catch (error) {
    scm.repository.failed(error);
  }
  await scm.repository.refresh();
}
