// "Clone Git Repository…": the address asked, the repository cloned into a
// new folder the person picks (`git_clone_into`, asking for an HTTPS
// password once when the host wants one), and the new vault opened.
import { callGit } from "../git/call";
import { gitErrorText } from "../git/errors";
import { t } from "../i18n";
import { credentialPrompts, withCredentials } from "../scm/remotes/credentials";
import { showVault } from "../window/start";
import { type HostingPrompts, typed } from "./prompts";

export async function cloneRepository(prompts: HostingPrompts): Promise<boolean> {
  const url = await typed(prompts, t("hosting.cloneTitle"), t("hosting.cloneLabel"), t("hosting.clone"));
  if (url === null) return false;
  let vault;
  try {
    prompts.notify({ kind: "info", text: t("hosting.cloning", { url }) });
    vault = await withCredentials(credentialPrompts(prompts), url, () => callGit("git_clone_into", { url }));
  } catch (error) {
    prompts.notify({ kind: "error", text: gitErrorText(error) });
    return false;
  }
  if (vault === null) {
    prompts.notify({ kind: "info", text: t("hosting.cloneCancelled") });
    return false;
  }
  prompts.notify({ kind: "info", text: t("hosting.cloned", { name: vault.displayName }) });
  await showVault(vault, false);
  return true;
}
