// The workspace's commands: why each is disabled right now (no reason:
// enabled), what running it does, and the keys the page answers for them.
import { FORMAT_COMMANDS } from "../editor/commands";
import { EXPORT_COMMANDS } from "../export/commands";
import { activeEntry, reader } from "../reader/reader";
import { READER_COMMANDS } from "../reader/commands";
import { t } from "../i18n";
import { inAttachmentsFolder } from "../vault/model/paths";
import { initializeRepository, initializeRepositoryReason, showSourceControl } from "../scm/commands";
import { activeTab, splitRefusal } from "./layout";
import type { Workspace } from "./workspace";

export interface Shortcut {
  readonly key: string; // lower case; "backspace", "enter", "\\", "[", "]"
  readonly command?: boolean;
  readonly shift?: boolean;
  readonly option?: boolean;
}

export interface WorkspaceCommand {
  readonly id: string;
  readonly shortcut: Shortcut | null;
  // Keys the editor answers itself while it has the focus.
  readonly editorChord?: boolean;
  reason(workspace: Workspace): string | null;
  run(workspace: Workspace): void | Promise<void>;
}

const noteOpen = (w: Workspace) => activeTab(w.layout.get()) !== null;
const tabCount = (w: Workspace) => {
  const layout = w.layout.get();
  return layout.groups[layout.activeGroup]?.tabs.length ?? 0;
};
const FORMAT_SHORTCUTS: Readonly<Record<string, Shortcut>> = {
  formatBold: { key: "b", command: true },
  formatItalic: { key: "i", command: true },
  formatTaskList: { key: "l", command: true },
};
const selectNote = (w: Workspace) => (w.focusedItem() === null ? t("commands.selectNoteFirst") : null);

export const WORKSPACE_COMMANDS: readonly WorkspaceCommand[] = [
  { id: "newNote", shortcut: { key: "n", command: true }, reason: () => null, run: (w) => w.newNote() },
  { id: "newBoard", shortcut: { key: "n", command: true, shift: true }, reason: () => null, run: (w) => w.newBoard() },
  { id: "newFolder", shortcut: null, reason: () => null, run: (w) => w.newFolder() },
  {
    id: "closeTab",
    shortcut: { key: "w", command: true },
    reason: (w) => (noteOpen(w) ? null : t("commands.noTab")),
    run: (w) => w.closeTab(),
  },
  {
    id: "saveNote",
    shortcut: { key: "s", command: true },
    reason: (w) => {
      if (w.view.get().area === "reader" && activeEntry(reader.get()) !== null) return t("reader.neverWritten");
      const tab = activeTab(w.layout.get());
      if (tab?.view?.readOnly) return t("commands.diffReadOnly");
      return tab !== null && (tab.view === undefined || tab.view.document !== undefined) ? null : t("commands.openNoteToSave");
    },
    run: (w) => w.save(),
  },
  { id: "initializeRepository", shortcut: null, reason: initializeRepositoryReason, run: initializeRepository },
  { id: "showSourceControl", shortcut: null, reason: () => null, run: showSourceControl },
  {
    id: "findInNote",
    shortcut: { key: "f", command: true },
    editorChord: true,
    reason: (w) => (!noteOpen(w) ? t("commands.openNoteFirst") : w.activeEditor()?.openFind === undefined ? t("commands.findInMarkdown") : null),
    run: (w) => w.findInNote(),
  },
  { id: "toggleLibrary", shortcut: { key: "l", command: true, option: true }, reason: () => null, run: (w) => w.toggleLibrary() },
  { id: "showEditor", shortcut: { key: "1", command: true }, reason: () => null, run: (w) => w.showEditor() },
  {
    id: "splitEditor",
    shortcut: { key: "\\", command: true },
    reason: (w) => {
      const refusal = splitRefusal(w.layout.get());
      return refusal === null ? null : t(refusal === "threePanes" ? "commands.threePanes" : "commands.emptyPane");
    },
    run: (w) => w.splitEditor(),
  },
  {
    id: "closeGroup",
    shortcut: null,
    reason: (w) => (w.layout.get().activeGroup === 0 ? t("commands.primaryGroup") : null),
    run: (w) => w.closeGroup(),
  },
  { id: "editorStyleNormal", shortcut: null, reason: () => null, run: (w) => w.useEditorStyle("normal") },
  { id: "editorStyleMarkdown", shortcut: null, reason: () => null, run: (w) => w.useEditorStyle("markdown") },
  // The formatting commands go to the active editor.
  ...Object.entries(FORMAT_COMMANDS).map(
    ([id, command]): WorkspaceCommand => ({
      id,
      shortcut: FORMAT_SHORTCUTS[id] ?? null,
      editorChord: id === "formatBold" || id === "formatItalic",
      reason: (w) => (noteOpen(w) ? null : t("commands.openNoteToFormat")),
      run: (w) => void w.editorCommand(command),
    }),
  ),
  { id: "renameNote", shortcut: { key: "enter", command: true, shift: true }, reason: selectNote, run: (w) => w.startRename() },
  {
    id: "revealNote",
    shortcut: null,
    reason: (w) => (w.focusedItem() === null ? t("commands.openNoteFirst") : null),
    run: (w) => w.reveal(),
  },
  { id: "toggleFavourite", shortcut: null, reason: selectNote, run: (w) => w.toggleFavourite() },
  { id: "togglePinned", shortcut: null, reason: selectNote, run: (w) => w.togglePinned() },
  {
    id: "moveToTrash",
    shortcut: { key: "backspace", command: true },
    reason: (w) => {
      const targets = w.trashTargets();
      if (targets.length === 0) return t("commands.selectNoteFirst");
      return targets.every(inAttachmentsFolder) ? t("commands.attachmentsStay") : null;
    },
    run: (w) => w.moveToTrash(),
  },
  ...READER_COMMANDS,
  ...EXPORT_COMMANDS,
  {
    id: "nextTab",
    shortcut: { key: "]", command: true, shift: true },
    reason: (w) => (tabCount(w) < 2 ? t("commands.oneTab") : null),
    run: (w) => w.nextTab(),
  },
  {
    id: "previousTab",
    shortcut: { key: "[", command: true, shift: true },
    reason: (w) => (tabCount(w) < 2 ? t("commands.oneTab") : null),
    run: (w) => w.previousTab(),
  },
];

// Shifted keys as some keyboards report them.
const SHIFTED: Readonly<Record<string, string>> = { "{": "[", "}": "]", "|": "\\", "!": "1", "@": "2", "#": "3", "$": "4", "%": "5" };

export interface KeyPress {
  readonly key: string;
  readonly ctrlKey: boolean;
  readonly metaKey: boolean;
  readonly shiftKey: boolean;
  readonly altKey: boolean;
}

export function matches(press: KeyPress, shortcut: Shortcut): boolean {
  if ((press.ctrlKey || press.metaKey) !== (shortcut.command ?? false)) return false;
  if (press.shiftKey !== (shortcut.shift ?? false) || press.altKey !== (shortcut.option ?? false)) return false;
  const key = press.key.toLowerCase();
  return key === shortcut.key || SHIFTED[key] === shortcut.key;
}

// The command a key press runs, if any. Inside a text field or the editor its
// own chords stay its own, and so do the keys that edit text there (a word
// deleted with the command key must never trash the note).
export function commandForKey(press: KeyPress, inEditor: boolean): WorkspaceCommand | null {
  const command = WORKSPACE_COMMANDS.find((c) => c.shortcut !== null && matches(press, c.shortcut));
  if (command === undefined) return null;
  if (inEditor && (command.editorChord || command.shortcut?.key === "backspace")) return null;
  return command;
}

export function runCommand(workspace: Workspace, id: string): boolean {
  const command = WORKSPACE_COMMANDS.find((c) => c.id === id);
  if (command === undefined) return false;
  const reason = command.reason(workspace);
  if (reason !== null) {
    workspace.notify("error", reason);
    return true;
  }
  void command.run(workspace);
  return true;
}
