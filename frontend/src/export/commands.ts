// The export commands: copy the note as Markdown or as HTML, export it as a
// page, publish a website of the vault.
import { t } from "../i18n";
import type { WorkspaceCommand } from "../workspace/commands";
import { copyHtml, copyMarkdown, currentText, exportNote } from "./actions";
import { openPublishDialog } from "./publishing";

const noText = (w: Parameters<WorkspaceCommand["reason"]>[0]) => (currentText(w) === null ? t("export.openNoteFirst") : null);

export const EXPORT_COMMANDS: readonly WorkspaceCommand[] = [
  { id: "exportNote", shortcut: null, reason: noText, run: (w) => exportNote(currentText(w), (kind, text) => w.notify(kind, text)) },
  { id: "publishSite", shortcut: null, reason: () => null, run: () => openPublishDialog() },
  { id: "copyMarkdown", shortcut: null, reason: noText, run: (w) => copyMarkdown(currentText(w), (kind, text) => w.notify(kind, text)) },
  { id: "copyHtml", shortcut: null, reason: noText, run: (w) => copyHtml(currentText(w), (kind, text) => w.notify(kind, text)) },
];
