// "Import into Vault": the Reader's file made a note of the shown vault,
// then forgotten by the Reader.
import { t } from "../i18n";
import type { Workspace } from "../workspace/workspace";
import { closeReaderFile, reader } from "./reader";

export async function importIntoVault(workspace: Workspace, id: string): Promise<void> {
  const entry = reader.get().entries.find((e) => e.id === id);
  if (entry?.file == null) return;
  const path = await workspace.importNote(entry.file.fileName, entry.file.body);
  if (path === undefined) return;
  closeReaderFile(id);
  workspace.notify("info", t("reader.imported", { title: entry.title, path }));
}
