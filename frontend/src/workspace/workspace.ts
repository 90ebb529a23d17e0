// The workspace of a shown vault: the library's selection, the editor groups
// and their tabs, the trash view, notices and the questions it asks; and the
// actions behind the library's menus, the tabs and the workspace commands.
// Each action that changes the vault runs through the vault model, then the
// vault is opened again so the library shows what is on disk.
import { errorText, invokeQuietly } from "../bridge";
import { trace } from "../diagnostics";
import { t } from "../i18n";
import { Store } from "../window/store";
import { createFolder, createNote } from "../vault/model/create";
import { renameWithLinkUpdates } from "../vault/model/journal";
import { baseName, fileKind, isAtOrUnder, joinPath, parentOf } from "../vault/model/layout";
import { linkRewrites } from "../vault/model/links";
import { nameProblem } from "../vault/model/names";
import { setFavourite, setPinned } from "../vault/model/notes";
import { inAttachmentsFolder } from "../vault/model/paths";
import type { TrashRecord } from "../vault/model/records";
import { moveItems, renameItem } from "../vault/model/rename";
import { deleteFromTrash, emptyTrash, moveToTrash, restoreFromTrash } from "../vault/model/trash";
import { freePath } from "../vault/model/uniqueName";
import type { VaultSession } from "../vault/session";
import type { EditorCommand } from "../editor/commands";
import { newBoardText } from "../editor/rich/board/newBoard";
import { type SplitOrientation, readSplitOrientation, writeSplitOrientation } from "../reader/orientation";
import * as layouts from "./layout";
import type { Layout, TabView } from "./layout";
import { type NoteOrder, type WorkspaceSettings, readNoteOrder, readWorkspaceSettings, writeNoteOrder, writeWorkspaceSetting } from "./settings";

export interface Notice {
  readonly kind: "info" | "error";
  readonly text: string;
}

export type Question =
  | { readonly kind: "confirm"; readonly title: string; readonly text: string; readonly confirm: string; answer(yes: boolean): void }
  | { readonly kind: "pickFolder"; readonly title: string; readonly folders: readonly string[]; answer(folder: string | null): void };

export interface WorkspaceView {
  readonly folder: string; // the folder whose notes the list shows ("" the root)
  readonly selection: readonly string[]; // selected library items
  readonly libraryShown: boolean;
  readonly area: "editor" | "reader" | "both" | "trash" | "graph" | "scm";
  readonly orientation: SplitOrientation; // of "both"
  readonly renaming: string | null; // the item being renamed in place
  readonly notice: Notice | null;
  readonly question: Question | null;
  readonly order: NoteOrder;
  readonly settings: WorkspaceSettings;
}

// What an editor offers the workspace's commands: find (the source editor
// only), the formatting commands, and the cursor's place in the Markdown.
export interface EditorHandle {
  openFind?(): void;
  focus(): void;
  command(command: EditorCommand): boolean;
  place(): number;
}

export const UNTITLED = "Untitled";

export class Workspace {
  readonly layout = new Store<Layout>(layouts.emptyLayout);
  readonly view: Store<WorkspaceView>;
  private readonly editors = new Map<number, EditorHandle>();
  // Where the cursor was in each note when its editor closed (an offset in
  // its Markdown), for the editor that shows it next.
  private readonly places = new Map<string, number>();

  constructor(readonly session: VaultSession) {
    this.view = new Store<WorkspaceView>({
      folder: "",
      selection: [],
      libraryShown: true,
      area: "editor",
      renaming: null,
      notice: null,
      question: null,
      order: readNoteOrder(),
      settings: readWorkspaceSettings(),
      orientation: readSplitOrientation(),
    });
    session.documents.events = {
      conflictCopied: (note, copy) => {
        this.notify("info", t("workspace.conflictCopied", { note: baseName(note), copy: baseName(copy) }));
        const group = this.layout.get().groups.findIndex((g) => g.tabs.some((tab) => tab.path === note));
        this.openNote(copy, { permanent: true, group: group >= 0 ? group : undefined });
        void this.session.refresh();
      },
      closedOutside: (path) => this.layout.update((l) => layouts.closePaths(l, (p) => p === path)),
      isShown: (path) => layouts.openPaths(this.layout.get()).has(path),
    };
  }

  private get fs() {
    return this.session.fs;
  }

  private setView(change: Partial<WorkspaceView>): void {
    this.view.update((v) => ({ ...v, ...change }));
  }

  notify(kind: Notice["kind"], text: string): void {
    this.setView({ notice: { kind, text } });
  }

  dismissNotice(): void {
    this.setView({ notice: null });
  }

  private ask(question: Question): void {
    this.setView({ question });
  }

  answered(): void {
    this.setView({ question: null });
  }

  private confirm(title: string, text: string, confirm: string): Promise<boolean> {
    return new Promise((resolve) => this.ask({ kind: "confirm", title, text, confirm, answer: resolve }));
  }

  // Runs a vault change; its failure becomes the notice. Reopens the vault
  // after (reading again what the change or anyone else changed).
  private async change<T>(what: string, run: () => Promise<T>): Promise<T | undefined> {
    try {
      const result = await this.session.exclusive(run);
      trace("workspace.change", { what });
      return result;
    } catch (error) {
      trace("workspace.changeFailed", { what, error: errorText(error) });
      this.notify("error", errorText(error));
      return undefined;
    } finally {
      await this.session.refresh();
    }
  }

  registerEditor(groupId: number, handle: EditorHandle | null): void {
    if (handle === null) this.editors.delete(groupId);
    else this.editors.set(groupId, handle);
  }

  activeEditor(): EditorHandle | null {
    const layout = this.layout.get();
    const group = layout.groups[layout.activeGroup];
    return group === undefined || layouts.activeTab(layout) === null ? null : (this.editors.get(group.id) ?? null);
  }

  // Library --------------------------------------------------------------------

  selectFolder(folder: string): void {
    this.setView({ folder, selection: [folder].filter((f) => f !== ""), area: "editor" });
  }

  select(paths: readonly string[]): void {
    this.setView({ selection: paths });
  }

  setOrder(order: NoteOrder): void {
    writeNoteOrder(order);
    this.setView({ order });
  }

  toggleLibrary(): void {
    this.setView({ libraryShown: !this.view.get().libraryShown });
  }

  showEditor(): void {
    this.setView({ area: "editor" });
  }

  showTrash(): void {
    this.setView({ area: "trash" });
  }

  showGraph(): void {
    this.setView({ area: "graph" });
  }

  // The Reader in front, the note list shown.
  showReader(): void {
    this.setView({ area: "reader", libraryShown: true });
  }

  // The editor groups and the Reader together.
  showBoth(): void {
    this.setView({ area: "both" });
  }

  toggleSplitOrientation(): void {
    const orientation = this.view.get().orientation === "vertical" ? "horizontal" : "vertical";
    writeSplitOrientation(orientation);
    this.setView({ orientation });
  }

  // Source control takes the library's place, beside the editor groups.
  showSourceControl(): void {
    this.setView({ area: "scm", libraryShown: true });
  }

  useEditorStyle(style: WorkspaceSettings["editorStyle"]): void {
    writeWorkspaceSetting("editorStyle", style);
    this.settingsChanged();
  }

  // The settings were changed (here or in the settings panel).
  settingsChanged(): void {
    this.setView({ settings: readWorkspaceSettings() });
  }

  rememberPlace(path: string, offset: number): void {
    this.places.set(path, offset);
  }

  placeOf(path: string): number | undefined {
    return this.places.get(path);
  }

  // A formatting command for the active editor; false when none claims it.
  editorCommand(command: EditorCommand): boolean {
    const claimed = this.activeEditor()?.command(command) ?? false;
    trace("editor.command", { command: command.name, claimed: String(claimed) });
    return claimed;
  }

  // The notes the workspace knows, by path.
  private notePaths(): Set<string> {
    return new Set(this.session.shown.get().opened?.notes.map((n) => n.path) ?? []);
  }

  // The folder new items go to: the selected folder, or the open note's.
  targetFolder(): string {
    return this.view.get().folder;
  }

  async newNote(folder = this.targetFolder()): Promise<void> {
    const path = await this.change("newNote", async () => {
      const target = await freePath(this.fs, folder, `${UNTITLED}.md`);
      await createNote(this.fs, target, "");
      return target;
    });
    if (path === undefined) return;
    this.setView({ folder, selection: [path], area: "editor" });
    this.openNote(path, { permanent: true });
    this.activeEditor()?.focus();
  }

  // A board: a note whose front matter says so, with three columns.
  async newBoard(folder = this.targetFolder()): Promise<void> {
    const path = await this.change("newBoard", async () => {
      const target = await freePath(this.fs, folder, `${t("richEditor.board.untitled")}.md`);
      await createNote(this.fs, target, newBoardText(t("richEditor.board.columns").split("|")));
      return target;
    });
    if (path === undefined) return;
    this.setView({ folder, selection: [path], area: "editor" });
    this.openNote(path, { permanent: true });
  }

  async newFolder(parent = this.targetFolder()): Promise<void> {
    const path = await this.change("newFolder", async () => {
      const target = await freePath(this.fs, parent, t("workspace.untitledFolder"));
      await createFolder(this.fs, target);
      return target;
    });
    if (path !== undefined) this.setView({ selection: [path], renaming: path });
  }

  startRename(path: string | null = this.focusedItem()): void {
    if (path !== null) this.setView({ renaming: path, selection: [path] });
  }

  cancelRename(): void {
    this.setView({ renaming: null });
  }

  // Renames in place: the name typed (a note keeps its extension when the
  // name has none of its own).
  async rename(path: string, typed: string): Promise<void> {
    this.setView({ renaming: null });
    const name = typed.trim();
    const isNote = fileKind(path) === "note" && !this.isFolder(path);
    const extension = isNote ? baseName(path).slice(baseName(path).lastIndexOf(".")) : "";
    const full = isNote && fileKind(name) !== "note" ? name + extension : name;
    if (full === baseName(path)) return;
    const problem = nameProblem(name);
    if (problem !== null) return this.notify("error", problem);
    const target = joinPath(parentOf(path), full);
    if (fileKind(path) === "attachment" && !this.isFolder(path)) return this.renameAttachment(path, target);
    await this.session.notes.settle(5000, (ms) => new Promise((r) => setTimeout(r, ms)));
    // The tabs follow before the vault is opened again (which would find the
    // old path gone).
    await this.change("rename", async () => {
      await renameItem(this.fs, path, target);
      this.followMove(path, target);
    });
  }

  // An attachment's links follow it when the user agrees (or always, by the
  // vault's setting), through the rename journal.
  private async renameAttachment(path: string, target: string): Promise<void> {
    const opened = this.session.shown.get().opened;
    const notes = (opened?.notes ?? []).flatMap((n) => (n.text === null ? [] : [{ path: n.path, text: n.text }]));
    const rewrites = linkRewrites(notes, path, target);
    let update = rewrites.size > 0;
    if (update && !(opened?.attachmentSettings.settings.alwaysUpdateLinks ?? false))
      update = await this.confirm(
        t("workspace.updateLinksTitle", { name: baseName(path) }),
        t("workspace.updateLinksText", { count: rewrites.size }),
        t("workspace.updateLinks"),
      );
    await this.change("renameAttachment", async () => {
      await (update ? renameWithLinkUpdates(this.fs, path, target, rewrites) : renameItem(this.fs, path, target));
      this.followMove(path, target);
    });
  }

  private isFolder(path: string): boolean {
    return this.session.shown.get().opened?.scan.folders.includes(path) ?? false;
  }

  private followMove(from: string, to: string): void {
    this.session.documents.renamed(from, to);
    this.layout.update((l) => layouts.renamePaths(l, from, to));
    const v = this.view.get();
    const moved = (p: string) => (isAtOrUnder(p, from) ? to + p.slice(from.length) : p);
    this.setView({ folder: moved(v.folder), selection: v.selection.map(moved) });
  }

  // Drag and drop into a folder: taken names are skipped, then named.
  async move(paths: readonly string[], folder: string): Promise<void> {
    const movable = paths.filter((p) => p !== folder && !isAtOrUnder(folder, p) && parentOf(p) !== folder);
    if (movable.length === 0) return;
    await this.session.notes.settle(5000, (ms) => new Promise((r) => setTimeout(r, ms)));
    const skipped = await this.change("move", async () => {
      const taken = await moveItems(this.fs, movable, folder);
      for (const path of movable) if (!taken.includes(baseName(path))) this.followMove(path, joinPath(folder, baseName(path)));
      return taken;
    });
    if (skipped === undefined) return;
    if (skipped.length > 0)
      this.notify("error", t("workspace.namesTaken", { count: skipped.length, names: skipped.join(", "), folder: folder || this.vaultName() }));
  }

  private vaultName(): string {
    return this.session.shown.get().opened?.manifest.displayName ?? this.session.vault.displayName;
  }

  private entryOf(path: string) {
    return this.session.shown.get().opened?.notes.find((n) => n.path === path) ?? null;
  }

  async toggleFavourite(path: string | null = this.focusedNote()): Promise<void> {
    const note = path === null ? null : this.entryOf(path);
    if (note === null) return this.notify("error", t("commands.selectNoteFirst"));
    await this.change("favourite", () => setFavourite(this.fs, note.id, !(note.metadata?.favorite ?? false)));
  }

  async togglePinned(path: string | null = this.focusedNote()): Promise<void> {
    const note = path === null ? null : this.entryOf(path);
    if (note === null) return this.notify("error", t("commands.selectNoteFirst"));
    await this.change("pin", () => setPinned(this.fs, note.id, !(note.metadata?.pinned ?? false)));
  }

  // The selected items, or else the open note.
  trashTargets(): string[] {
    const selection = this.view.get().selection;
    if (selection.length > 0) return [...selection];
    const note = layouts.noteOf(layouts.activeTab(this.layout.get()));
    return note === null ? [] : [note];
  }

  async moveToTrash(paths: readonly string[] = this.trashTargets()): Promise<void> {
    const items = paths.filter((p) => !inAttachmentsFolder(p));
    if (items.length === 0) return;
    if (this.view.get().settings.confirmTrash) {
      const yes = await this.confirm(
        items.length === 1 ? t("workspace.trashOneTitle", { name: baseName(items[0]) }) : t("workspace.trashSeveralTitle", { count: items.length }),
        t("workspace.trashText"),
        t("workspace.moveToTrash"),
      );
      if (!yes) return;
    }
    await this.session.notes.settle(5000, (ms) => new Promise((r) => setTimeout(r, ms)));
    await this.change("trash", async () => {
      for (const path of items) {
        await moveToTrash(this.fs, path);
        this.layout.update((l) => layouts.closePaths(l, (p) => isAtOrUnder(p, path)));
        for (const doc of [...this.session.documents.store.get().keys()])
          if (isAtOrUnder(doc, path)) this.session.documents.close(doc);
      }
    });
    this.setView({ selection: [] });
  }

  reveal(path: string | null = this.focusedItem()): void {
    if (path !== null) invokeQuietly("fs_reveal", { vault: this.session.vault.id, path });
  }

  openAttachment(path: string): void {
    invokeQuietly("fs_open_attachment", { vault: this.session.vault.id, path });
  }

  // The item the note commands act on: the selection, else the open note.
  focusedItem(): string | null {
    return this.view.get().selection[0] ?? layouts.noteOf(layouts.activeTab(this.layout.get()));
  }

  focusedNote(): string | null {
    const item = this.focusedItem();
    return item !== null && this.notePaths().has(item) ? item : layouts.noteOf(layouts.activeTab(this.layout.get()));
  }

  // Tabs and groups -------------------------------------------------------------

  openNote(path: string, options: { permanent: boolean; group?: number }): void {
    if (this.session.shown.get().opened === null && !this.session.documents.get(path)) {
      void this.openUnread(path, options);
      return;
    }
    const note = this.entryOf(path);
    // A note that could not be read is never shown as empty (typing into it
    // would then stand for its text).
    if (note !== null && note.text === null && !this.session.documents.get(path))
      return this.notify("error", t("editor.unreadable", { name: baseName(path), reason: note.error ?? "" }));
    if (!this.session.documents.get(path)) this.session.documents.open(path, note?.text ?? "");
    const before = this.layout.get();
    const next = layouts.openNote(before, path, { ...options, previewTabs: this.view.get().settings.previewTabs });
    this.layout.set(next);
    this.forgetClosed(before, next);
    this.showEditorGroups();
  }

  // A note opened while the first open still reads the notes: its text read
  // on its own first (never shown as empty meanwhile).
  private async openUnread(path: string, options: { permanent: boolean; group?: number }): Promise<void> {
    let text: string;
    try {
      text = await this.fs.readText(path);
    } catch (error) {
      if (this.session.documents.get(path)) return this.openNote(path, options);
      return this.notify("error", t("editor.unreadable", { name: baseName(path), reason: errorText(error) }));
    }
    if (!this.session.documents.get(path)) this.session.documents.open(path, text);
    this.openNote(path, options);
  }

  // An attachment in a viewer tab.
  openFile(path: string, options: { permanent: boolean; group?: number }): void {
    if (fileKind(path) === "note") return this.openNote(path, options);
    const before = this.layout.get();
    const next = layouts.openNote(before, path, { ...options, previewTabs: this.view.get().settings.previewTabs });
    this.layout.set(next);
    this.forgetClosed(before, next);
    this.showEditorGroups();
  }

  // A note made from outside text (the Reader's "Import into Vault"), under
  // a free name in the folder new notes go to; opened once it is written.
  async importNote(name: string, text: string): Promise<string | undefined> {
    const folder = this.targetFolder();
    const path = await this.change("importNote", async () => {
      const target = await freePath(this.fs, folder, fileKind(name) === "note" ? name : `${name}.md`);
      await createNote(this.fs, target, text);
      return target;
    });
    if (path !== undefined) {
      this.setView({ selection: [path] });
      this.openNote(path, { permanent: true });
    }
    return path;
  }

  // A view in a tab of its own, named by `key` (the same key shows the same
  // tab again, with the view given now). Its document, if it edits one, is
  // opened with the text given.
  openView(key: string, view: TabView, options: { permanent: boolean; group?: number; text?: string }): void {
    if (view.document !== undefined && !this.session.documents.get(view.document)) {
      // Never shown as empty for want of its text (typing would stand for it).
      if (options.text === undefined) throw new Error(`The text of ${view.document} was not read.`);
      this.session.documents.open(view.document, options.text);
    }
    const before = this.layout.get();
    const next = layouts.openNote(before, layouts.viewPath(key), { ...options, view, previewTabs: this.view.get().settings.previewTabs });
    this.layout.set(next);
    this.forgetClosed(before, next);
    this.showEditorGroups();
  }

  // The editor groups in front, where a tab just opened is seen: the areas
  // that show them beside something else (Both, source control) stay.
  private showEditorGroups(): void {
    const area = this.view.get().area;
    if (area !== "both" && area !== "scm") this.setView({ area: "editor" });
  }

  // A note no tab shows any more leaves the open documents.
  private forgetClosed(before: Layout, after: Layout): void {
    const still = layouts.openPaths(after);
    for (const path of layouts.openPaths(before)) if (!still.has(path)) this.session.documents.close(path);
  }

  private relayout(change: (layout: Layout) => Layout): void {
    const before = this.layout.get();
    const after = change(before);
    if (after === before) return;
    this.layout.set(after);
    this.forgetClosed(before, after);
  }

  edited(path: string): void {
    this.relayout((l) => layouts.makePermanent(l, path));
  }

  activate(group: number, tab: number): void {
    this.relayout((l) => layouts.activate(l, group, tab));
  }

  focusGroup(group: number): void {
    this.relayout((l) => layouts.focusGroup(l, group));
  }

  closeTab(group?: number, tab?: number): void {
    this.relayout((l) => layouts.closeTab(l, group, tab));
  }

  nextTab(): void {
    this.relayout((l) => layouts.cycleTab(l, 1));
  }

  previousTab(): void {
    this.relayout((l) => layouts.cycleTab(l, -1));
  }

  splitEditor(): void {
    const refusal = layouts.splitRefusal(this.layout.get());
    if (refusal !== null) return this.notify("error", t(refusal === "threePanes" ? "commands.threePanes" : "commands.emptyPane"));
    this.relayout(layouts.split);
  }

  closeGroup(group?: number): void {
    if ((group ?? this.layout.get().activeGroup) === 0) return this.notify("error", t("commands.primaryGroup"));
    this.relayout((l) => layouts.closeGroup(l, group));
  }

  moveTab(fromGroup: number, tab: number, toGroup: number, at?: number): void {
    this.relayout((l) => layouts.moveTab(l, fromGroup, tab, toGroup, at));
  }

  async save(): Promise<void> {
    await this.session.documents.saveAll();
  }

  findInNote(): void {
    this.activeEditor()?.openFind?.();
  }

  // Files opened from the desktop that are notes of this vault.
  openFromDesktop(path: string): void {
    this.setView({ folder: parentOf(path), selection: [path] });
    this.openNote(path, { permanent: true });
  }

  // The vault's trash -----------------------------------------------------------

  async restore(record: TrashRecord, pickFolder: boolean): Promise<void> {
    let folder: string | null = null;
    if (pickFolder) {
      const folders = ["", ...(this.session.shown.get().opened?.scan.folders ?? [])].filter(
        (f) => !inAttachmentsFolder(f) || f === "",
      );
      folder = await new Promise<string | null>((resolve) =>
        this.ask({ kind: "pickFolder", title: t("trash.restoreToTitle", { name: baseName(record.originalPath) }), folders, answer: resolve }),
      );
      if (folder === null) return;
    }
    await this.change("restore", () => restoreFromTrash(this.fs, record, folder));
  }

  async deleteForGood(record: TrashRecord): Promise<void> {
    const yes = await this.confirm(t("trash.deleteTitle", { name: baseName(record.originalPath) }), t("trash.deleteText"), t("trash.delete"));
    if (!yes) return;
    await this.change("deleteForGood", async () => {
      const settings = this.session.shown.get().opened?.attachmentSettings.settings;
      if (settings !== undefined) await deleteFromTrash(this.fs, record, settings, settings.deleteUnlinkedAttachments === "always");
    });
  }

  async emptyTrash(): Promise<void> {
    const count = this.session.shown.get().trash.length;
    if (count === 0) return;
    const yes = await this.confirm(t("trash.emptyTitle"), t("trash.emptyText", { count }), t("trash.empty"));
    if (!yes) return;
    await this.change("emptyTrash", async () => {
      const settings = this.session.shown.get().opened?.attachmentSettings.settings;
      if (settings !== undefined) await emptyTrash(this.fs, settings, settings.deleteUnlinkedAttachments === "always");
    });
  }
}
