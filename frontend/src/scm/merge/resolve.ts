// Settling a conflicted file: the merge editor's result written and staged
// (asked first while conflict blocks are left in it), or, for a file
// deleted on one side, one side kept or the file deleted. The vault is read
// again after the working file changed.
import { t } from "../../i18n";
import type { Scm } from "../context";
import { TAB_KINDS } from "../tabs";
import type { Workspace } from "../../workspace/workspace";
import { baseName } from "../changes";

export function openMergeEditor(workspace: Workspace, path: string): void {
  workspace.openView(`merge:${path}`, { kind: TAB_KINDS.merge, title: t("scm.merge.title", { name: baseName(path) }), readOnly: true, data: { path } }, { permanent: true });
}

export async function saveResolution(scm: Scm, path: string, contents: string, blocksLeft: number): Promise<boolean> {
  if (blocksLeft > 0 && !(await scm.confirm(t("scm.merge.unsettledTitle", { count: blocksLeft }), t("scm.merge.unsettledText"), t("scm.merge.saveAnyway")))) return false;
  const status = await scm.repository.change("git_write_resolved_file", { vault: scm.vault, path, contents });
  await scm.workspace.session.reload();
  if (status === null) return false;
  if (status.conflictCount === 0) scm.workspace.notify("info", t("scm.operation.settled"));
  return true;
}

export async function keepOrDelete(scm: Scm, path: string, resolution: "ours" | "theirs" | "delete"): Promise<boolean> {
  if (resolution === "delete" && !(await scm.confirm(t("scm.merge.deleteTitle", { name: baseName(path) }), t("scm.merge.deleteText"), t("scm.merge.deleteFile"), true))) return false;
  const status = await scm.repository.change("git_resolve_conflict", { vault: scm.vault, path, resolution });
  await scm.workspace.session.reload();
  return status !== null;
}
