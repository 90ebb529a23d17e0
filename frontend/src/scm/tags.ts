// Tags: create one at HEAD or at a commit (annotated when a message is
// given), delete one, push them all to a remote, and delete one on a remote
// (picked from the tags that remote has). The tag commands answer tag lists,
// so the status is read again after each.
import { callGit } from "../git/call";
import { t } from "../i18n";
import type { Scm } from "./context";
import { chooseRemote } from "./remotes/remotes";

async function thenRefresh(scm: Scm, run: () => Promise<unknown>): Promise<boolean> {
  let done = true;
  try {
    await run();
  } catch (error) {
    scm.repository.failed(error);
    done = false;
  }
  await scm.repository.refresh();
  return done;
}

export async function createTag(scm: Scm, target?: string): Promise<void> {
  const name = await scm.askText(t("scm.tag.createTitle"), t("scm.tag.nameLabel"), t("scm.tag.next"));
  if (name === null) return;
  const message = await scm.ask<string | null>((answer) => ({ kind: "text", title: t("scm.tag.messageTitle", { name }), label: t("scm.tag.messageLabel"), confirm: t("scm.tag.create"), answer }));
  if (message === null) return;
  const args = {
    vault: scm.vault,
    name,
    ...(message.trim() === "" ? {} : { message: message.trim() }),
    ...(target === undefined ? {} : { target }),
  };
  if (await thenRefresh(scm, () => callGit("git_create_tag", args))) scm.workspace.notify("info", t("scm.tag.created", { name }));
}

export async function deleteTag(scm: Scm): Promise<void> {
  let tags;
  try {
    tags = await callGit("git_tags", { vault: scm.vault });
  } catch (error) {
    return scm.repository.failed(error);
  }
  if (tags.length === 0) return scm.workspace.notify("info", t("scm.tag.none"));
  const name = await scm.pick(t("scm.tag.deleteTitle"), t("scm.tag.placeholder"), tags.map((tag) => ({ id: tag.name, label: tag.name, detail: tag.subject ?? "" })));
  if (name === null) return;
  if (!(await scm.confirm(t("scm.tag.deleteConfirmTitle", { name }), t("scm.tag.deleteText"), t("scm.tag.delete"), true))) return;
  await thenRefresh(scm, () => callGit("git_delete_tag", { vault: scm.vault, name }));
}

export async function pushTags(scm: Scm): Promise<void> {
  const remote = await chooseRemote(scm, t("scm.tag.pushTitle"));
  if (remote === null) return;
  const status = await scm.repository.change("git_push_tags", { vault: scm.vault, remote });
  if (status !== null) scm.workspace.notify("info", t("scm.tag.pushed", { remote }));
}

export async function deleteRemoteTag(scm: Scm): Promise<void> {
  const remote = await chooseRemote(scm, t("scm.tag.remoteTitle"));
  if (remote === null) return;
  let names;
  try {
    names = await callGit("git_remote_tags", { vault: scm.vault, remote });
  } catch (error) {
    return scm.repository.failed(error);
  }
  if (names.length === 0) return scm.workspace.notify("info", t("scm.tag.noneOnRemote", { remote }));
  const name = await scm.pick(t("scm.tag.deleteRemoteTitle", { remote }), t("scm.tag.placeholder"), names.map((n) => ({ id: n, label: n })));
  if (name === null) return;
  if (!(await scm.confirm(t("scm.tag.deleteRemoteConfirm", { name, remote }), t("scm.tag.deleteRemoteText"), t("scm.tag.delete"), true))) return;
  await scm.repository.change("git_delete_remote_tag", { vault: scm.vault, name, remote });
}
