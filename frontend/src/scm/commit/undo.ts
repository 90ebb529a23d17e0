// "Undo Last Commit": the branch goes back to the commit before the last
// one, whose changes stay staged (a soft reset); a merge commit is undone
// only after a confirmation, and the first commit cannot be undone. The
// message comes back into an empty message box.
import { callGit } from "../../git/call";
import { t } from "../../i18n";
import type { Scm } from "../context";

export async function undoLastCommit(scm: Scm): Promise<void> {
  let last;
  try {
    [last] = await callGit("git_history", { vault: scm.vault, limit: 1, skip: 0, refs: ["HEAD"] });
  } catch (error) {
    return scm.repository.failed(error);
  }
  if (last === undefined) return scm.workspace.notify("info", t("gitErrors.noCommitsYet"));
  if (last.parentIds.length === 0) return scm.workspace.notify("info", t("scm.undo.firstCommit"));
  if (last.parentIds.length > 1 && !(await scm.confirm(t("scm.undo.mergeTitle"), t("scm.undo.mergeText", { subject: last.subject }), t("scm.undo.confirm"), true))) return;
  const status = await scm.repository.change("git_reset", { vault: scm.vault, reference: `${last.id}~1`, mode: "soft" });
  if (status === null) return;
  if (scm.view.get().message.trim() === "") scm.change({ message: last.body === "" ? last.subject : `${last.subject}\n\n${last.body}` });
  scm.workspace.notify("info", t("scm.undo.done", { subject: last.subject }));
}
