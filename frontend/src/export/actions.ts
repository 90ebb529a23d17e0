// The note's text leaving the app: "Copy as Markdown", "Copy as HTML" (the
// renderer's HTML, as plain text) and "Export Note as HTML…" (one page,
// through the save dialog). Each acts on the open note, or in the Reader on
// the file shown there.
import { errorText, invoke } from "../bridge";
import { t } from "../i18n";
import { activeEntry, reader } from "../reader/reader";
import { activeTab } from "../workspace/layout";
import { noteTitle } from "../workspace/noteOrder";
import type { Workspace } from "../workspace/workspace";
import { fileKind } from "../vault/model/layout";
import { copyText } from "./clipboard";
import { exportFileName, exportPage } from "./exportPage";
import { render_markdown_html } from "./renderMarkdownHtml";

export interface ExportedText {
  readonly title: string;
  readonly text: string;
}

// The text the note commands act on: the Reader's file while the Reader is
// in front, else the open note (with its unsaved edits). Found first and
// written out only when taken: whether there is one is asked on every key
// press, and writing out a long note costs more than a keystroke may.
function shownText(workspace: Workspace | null): (() => ExportedText) | null {
  const area = workspace?.view.get().area;
  const file = activeEntry(reader.get())?.file ?? null;
  const readerText = file === null ? null : () => ({ title: activeEntry()?.title ?? "", text: file.body });
  if (workspace === null || area === "reader") return readerText;
  const tab = activeTab(workspace.layout.get());
  if (tab !== null && fileKind(tab.path) === "note") {
    const doc = workspace.session.documents.get(tab.path);
    if (doc !== undefined) return () => ({ title: noteTitle(tab.path), text: doc.content.toString() });
    const text = workspace.session.shown.get().opened?.notes.find((n) => n.path === tab.path)?.text ?? null;
    if (text !== null) return () => ({ title: noteTitle(tab.path), text });
  }
  return area === "both" ? readerText : null;
}

export function currentText(workspace: Workspace | null): ExportedText | null {
  return shownText(workspace)?.() ?? null;
}

export function textShown(workspace: Workspace | null): boolean {
  return shownText(workspace) !== null;
}

type Tell = (kind: "info" | "error", text: string) => void;

async function copy(what: ExportedText | null, html: boolean, tell: Tell): Promise<void> {
  if (what === null) return tell("error", t("export.openNoteFirst"));
  try {
    await copyText(html ? render_markdown_html(what.text) : what.text);
    tell("info", t("export.copied"));
  } catch (error) {
    tell("error", t("export.copyFailed", { reason: errorText(error) }));
  }
}

export const copyMarkdown = (what: ExportedText | null, tell: Tell) => copy(what, false, tell);
export const copyHtml = (what: ExportedText | null, tell: Tell) => copy(what, true, tell);

export async function exportNote(what: ExportedText | null, tell: Tell): Promise<void> {
  if (what === null) return tell("error", t("export.openNoteFirst"));
  try {
    const path = await invoke("fs_save_as", { suggestedName: exportFileName(what.title), contents: exportPage(what.title, what.text) });
    if (path !== null) tell("info", t("export.saved", { path }));
  } catch (error) {
    tell("error", t("export.saveFailed", { reason: errorText(error) }));
  }
}

// A note's own text (with its unsaved edits), for the library's menu.
export function noteText(workspace: Workspace, path: string): ExportedText | null {
  const text = workspace.session.documents.get(path)?.content.toString() ?? workspace.session.shown.get().opened?.notes.find((n) => n.path === path)?.text ?? null;
  return text === null ? null : { title: noteTitle(path), text };
}
