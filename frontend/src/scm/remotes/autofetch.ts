// Periodic fetching while the vault is shown: with the setting on and a
// remote to fetch from, `git_fetch` every 180 seconds, its status shown and
// its failures ignored. With the setting off the person is asked once, when
// a repository with a remote is first shown and no other question is open;
// any answer is remembered, and "Yes" turns the setting on.
import { t } from "../../i18n";
import type { Scm } from "../context";
import { autofetchAsked, markAutofetchAsked, writeScmSetting } from "../settings";

export const AUTOFETCH_MS = 180_000;

export function followAutofetch(scm: Scm): () => void {
  const hasRemote = () => (scm.repository.status?.remoteName ?? null) !== null;
  const timer = setInterval(() => {
    if (!hasRemote() || !scm.settings().gitAutofetch) return;
    scm.repository.changeOrThrow("git_fetch", { vault: scm.vault }).catch(() => {});
  }, AUTOFETCH_MS);

  let asking = false;
  const maybeAsk = async () => {
    if (asking || autofetchAsked() || !hasRemote() || scm.view.get().question !== null || scm.settings().gitAutofetch) return;
    asking = true;
    const choice = await scm.choose(t("scm.autofetch.title"), t("scm.autofetch.text"), [
      { id: "yes", label: t("scm.autofetch.yes") },
      { id: "no", label: t("scm.autofetch.no") },
    ]);
    markAutofetchAsked();
    if (choice === "yes") {
      writeScmSetting("gitAutofetch", true);
      scm.settings();
    }
  };
  const offStatus = scm.repository.state.subscribe(() => void maybeAsk());
  const offView = scm.view.subscribe(() => void maybeAsk());
  void maybeAsk();
  return () => {
    clearInterval(timer);
    offStatus();
    offView();
  };
}
