// What running each command does, apart from the formatting commands, which
// go to the active editor (./run). Each action acts in this window only: on
// its workspace when a vault is shown, or on the window itself.
import { errorText, invoke } from "../bridge";
import { copyHtml, copyMarkdown, currentText, exportNote } from "../export/actions";
import { openPublishDialog } from "../export/publishing";
import { focusSearch, openLocalGraph, openSwitcher, showBacklinks, showGraph, toggleInspector } from "../finding/actions";
import { t } from "../i18n";
import { pickReaderFile } from "../reader/reader";
import { initializeRepository, showSourceControl } from "../scm/commands";
import { openVaultFolder } from "../window/picker";
import type { Workspace } from "../workspace/workspace";
import type { BuildSettings } from "./buildSettings";
import type { CommandId } from "./definitions";
import { providedAction } from "./providers";

export type Tell = (kind: "info" | "error", text: string) => void;

export interface CommandTarget {
  readonly workspace: Workspace | null;
  readonly links: BuildSettings;
  tell: Tell;
  openCommandBar(text: string): void;
  openContactSheet(): void;
}

type Action = (target: CommandTarget) => void | Promise<void>;

// Runs `run` on the workspace; without one there is nothing to act on.
const inWorkspace =
  (run: (workspace: Workspace, target: CommandTarget) => void | Promise<void>): Action =>
  (target) =>
    target.workspace === null ? undefined : run(target.workspace, target);

const tellOf = (target: CommandTarget) => (kind: "info" | "error", text: string) => target.tell(kind, text);

async function openLink(url: string, target: CommandTarget): Promise<void> {
  try {
    await invoke("plugin:opener|open_url", { url });
  } catch (error) {
    target.tell("error", t("commandBar.linkFailed", { reason: errorText(error) }));
  }
}

const provided =
  (id: CommandId): Action =>
  () =>
    providedAction(id)?.();

export const ACTIONS: Readonly<Record<Exclude<CommandId, `format${string}`>, Action>> = {
  openSettings: provided("openSettings"),
  checkForUpdates: provided("checkForUpdates"),
  newNote: inWorkspace((w) => w.newNote()),
  newBoard: inWorkspace((w) => w.newBoard()),
  newFolder: inWorkspace((w) => w.newFolder()),
  openVault: () => openVaultFolder(),
  initializeRepository: inWorkspace((w) => initializeRepository(w)),
  cloneRepository: provided("cloneRepository"),
  publishToGitHub: provided("publishToGitHub"),
  openExternalFile: (target) =>
    pickReaderFile().then(
      () => {},
      (error: unknown) => target.tell("error", errorText(error)),
    ),
  closeTab: inWorkspace((w) => w.closeTab()),
  saveNote: inWorkspace((w) => w.save()),
  exportNote: inWorkspace((w, target) => exportNote(currentText(w), tellOf(target))),
  publishSite: () => openPublishDialog(),
  focusSearch: inWorkspace(focusSearch),
  quickSwitcher: inWorkspace((w) => openSwitcher(w)),
  commandBar: (target) => target.openCommandBar(">"),
  findInNote: inWorkspace((w) => w.findInNote()),
  toggleLibrary: inWorkspace((w) => w.toggleLibrary()),
  toggleInspector: inWorkspace(toggleInspector),
  showEditor: inWorkspace((w) => w.showEditor()),
  showBacklinks: inWorkspace(showBacklinks),
  showGraph: inWorkspace(showGraph),
  openLocalGraph: inWorkspace((w) => openLocalGraph(w)),
  showOpenedFiles: inWorkspace((w) => w.showReader()),
  showSourceControl: inWorkspace(showSourceControl),
  splitEditor: inWorkspace((w) => w.splitEditor()),
  toggleSplitOrientation: inWorkspace((w) => w.toggleSplitOrientation()),
  closeGroup: inWorkspace((w) => w.closeGroup()),
  togglePaperMode: provided("togglePaperMode"),
  editorStyleNormal: inWorkspace((w) => w.useEditorStyle("normal")),
  editorStyleMarkdown: inWorkspace((w) => w.useEditorStyle("markdown")),
  renameNote: inWorkspace((w) => w.startRename()),
  copyMarkdown: inWorkspace((w, target) => copyMarkdown(currentText(w), tellOf(target))),
  copyHtml: inWorkspace((w, target) => copyHtml(currentText(w), tellOf(target))),
  revealNote: inWorkspace((w) => w.reveal()),
  toggleFavourite: inWorkspace((w) => w.toggleFavourite()),
  togglePinned: inWorkspace((w) => w.togglePinned()),
  moveToTrash: inWorkspace((w) => w.moveToTrash()),
  nextTab: inWorkspace((w) => w.nextTab()),
  previousTab: inWorkspace((w) => w.previousTab()),
  helpSupport: (target) => openLink(target.links.support, target),
  helpReleaseNotes: (target) => openLink(target.links.releaseNotes, target),
  helpShortcuts: (target) => target.openCommandBar(">"),
  helpContact: (target) => target.openContactSheet(),
};
