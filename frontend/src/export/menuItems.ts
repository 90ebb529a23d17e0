// The export items of a note's menu in the library.
import { t } from "../i18n";
import type { VaultNote } from "../vault/model/open";
import type { MenuItem } from "../workspace/ContextMenu";
import type { Workspace } from "../workspace/workspace";
import { copyHtml, copyMarkdown, exportNote, noteText } from "./actions";

export function noteExportItems(workspace: Workspace, note: VaultNote): MenuItem[] {
  const tell = (kind: "info" | "error", text: string) => workspace.notify(kind, text);
  const text = () => noteText(workspace, note.path);
  return [
    { id: "copyMarkdown", label: t("export.copyMarkdown"), run: () => void copyMarkdown(text(), tell) },
    { id: "copyHtml", label: t("export.copyHtml"), run: () => void copyHtml(text(), tell) },
    { id: "exportNote", label: t("export.exportNote"), run: () => void exportNote(text(), tell) },
  ];
}
