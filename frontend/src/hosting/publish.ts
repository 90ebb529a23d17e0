// Publishing the vault's repository to the code-hosting service: after the
// sign-in, a repository name (the vault's name to start with, every
// character but ASCII letters, digits, "_" and "." made "-") offered as
// private or public, asked again while the signed-in account has a
// repository of that name; then the repository is created, added as
// "origin" and pushed to.
import { invoke } from "../bridge";
import { errorText } from "../bridge/errors";
import { callGit } from "../git/call";
import { gitErrorText } from "../git/errors";
import { t } from "../i18n";
import type { Scm } from "../scm/context";
import { promptsOf } from "../scm/remotes/transfer";
import { withCredentials } from "../scm/remotes/credentials";
import { type HostingPrompts, typed } from "./prompts";
import { signIn } from "./signIn";

export function repositoryName(typedName: string): string {
  return typedName.trim().replace(/[^A-Za-z0-9_.]/g, "-");
}

async function exists(token: string, owner: string, name: string): Promise<boolean> {
  return invoke("github_repository_exists", { token, owner, name }).catch(() => false);
}

// The name and visibility chosen; null when cancelled.
async function chooseRepository(prompts: HostingPrompts, start: string, token: string, owner: string): Promise<{ name: string; private: boolean } | null> {
  let proposed = repositoryName(start);
  let taken = false;
  for (;;) {
    const title = taken ? t("hosting.nameTaken", { owner, name: proposed }) : t("hosting.nameTitle");
    const typedName = await typed(prompts, title, t("hosting.nameLabel"), t("hosting.next"), proposed);
    if (typedName === null) return null;
    const name = repositoryName(typedName);
    const visibility = await prompts.ask<string | null>((answer) => ({
      kind: "pick",
      title: t("hosting.visibilityTitle"),
      placeholder: t("hosting.visibilityPlaceholder"),
      items: [
        { id: "private", label: `private:${name}`, detail: t("hosting.private") },
        { id: "public", label: `public:${name}`, detail: t("hosting.public") },
      ],
      answer,
    }));
    if (visibility === null) return null;
    if (!(await exists(token, owner, name))) return { name, private: visibility === "private" };
    proposed = name;
    taken = true;
  }
}

export async function publishToGitHub(scm: Scm, prompts: HostingPrompts): Promise<boolean> {
  const user = await signIn(prompts);
  if (user === null) return false;
  const chosen = await chooseRepository(prompts, scm.workspace.session.vault.displayName, user.token, user.login);
  if (chosen === null) return false;
  let created;
  try {
    created = await invoke("github_create_repository", { token: user.token, name: chosen.name, private: chosen.private });
  } catch (error) {
    prompts.notify({ kind: "error", text: errorText(error) });
    return false;
  }
  try {
    await callGit("git_add_remote", { vault: scm.vault, name: "origin", url: created.cloneUrl });
    await scm.repository.refresh();
    await scm.during(t("scm.transfer.pushing"), () =>
      withCredentials(promptsOf(scm), created.cloneUrl, () => scm.repository.changeOrThrow("git_push", { vault: scm.vault, remote: "origin", forceWithLease: false })),
    );
  } catch (error) {
    prompts.notify({ kind: "error", text: gitErrorText(error) });
    await scm.repository.refresh();
    return false;
  }
  const open = await prompts.ask<string | null>((answer) => ({
    kind: "choice",
    title: t("hosting.published", { name: created.fullName }),
    text: created.htmlUrl,
    choices: [{ id: "open", label: t("hosting.openOnService") }],
    answer,
  }));
  if (open === "open") await invoke("open_url", { url: created.htmlUrl }).catch(() => {});
  return true;
}
