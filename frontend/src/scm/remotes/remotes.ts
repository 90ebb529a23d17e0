// The repository's remotes: choosing one, adding one (its address checked
// first), removing one. The remote commands answer remote lists, so the
// status is read again after each change.
import type { Remote } from "../../commands";
import type { Frozen } from "../../bridge";
import { callGit } from "../../git/call";
import { t } from "../../i18n";
import type { Scm } from "../context";

export async function remoteList(scm: Scm): Promise<readonly Frozen<Remote>[] | null> {
  try {
    return await callGit("git_remotes", { vault: scm.vault });
  } catch (error) {
    scm.repository.failed(error);
    return null;
  }
}

// The remote to act on: the only one without asking, else the one picked.
export async function chooseRemote(scm: Scm, title: string): Promise<string | null> {
  const remotes = await remoteList(scm);
  if (remotes === null) return null;
  if (remotes.length === 0) {
    scm.workspace.notify("info", t("scm.remote.none"));
    return null;
  }
  if (remotes.length === 1) return remotes[0].name;
  return scm.pick(title, t("scm.remote.placeholder"), remotes.map((r) => ({ id: r.name, label: r.name, detail: r.fetchUrl })));
}

// A new remote: its name and address asked, the address reached once before
// the remote is added.
export async function addRemote(scm: Scm): Promise<void> {
  const url = await scm.askText(t("scm.remote.addTitle"), t("scm.remote.urlLabel"), t("scm.remote.next"));
  if (url === null) return;
  const name = await scm.askText(t("scm.remote.addTitle"), t("scm.remote.nameLabel"), t("scm.remote.add"), { value: "origin" });
  if (name === null) return;
  try {
    await callGit("git_verify_remote_url", { vault: scm.vault, url });
    await callGit("git_add_remote", { vault: scm.vault, name, url });
    scm.workspace.notify("info", t("scm.remote.added", { name }));
  } catch (error) {
    scm.repository.failed(error);
  }
  await scm.repository.refresh();
}

export async function removeRemote(scm: Scm): Promise<void> {
  const name = await chooseRemote(scm, t("scm.remote.removeTitle"));
  if (name === null) return;
  if (!(await scm.confirm(t("scm.remote.removeConfirm", { name }), t("scm.remote.removeText"), t("scm.remote.remove"), true))) return;
  try {
    await callGit("git_remove_remote", { vault: scm.vault, name });
  } catch (error) {
    scm.repository.failed(error);
  }
  await scm.repository.refresh();
}
