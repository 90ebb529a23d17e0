// The snapshot of a window that the enabled rule reads, made from its
// workspace (or from no workspace, on the start screen), and the stores
// whose changes may change it.
import { textShown } from "../export/actions";
import { findingView } from "../finding/view";
import { activeEntry, reader } from "../reader/reader";
import { scmOf } from "../scm/context";
import { fileKind } from "../vault/model/layout";
import { inAttachmentsFolder } from "../vault/model/paths";
import { activeTab, splitRefusal } from "../workspace/layout";
import type { Workspace } from "../workspace/workspace";
import { buildSettings } from "./buildSettings";
import { type CommandContext, NO_VAULT } from "./enabled";
import { currentTheme, subscribeToTheme } from "./providers";

function activeOf(workspace: Workspace): CommandContext["active"] {
  const area = workspace.view.get().area;
  const readerFile = activeEntry(reader.get()) !== null;
  if (area === "reader") return readerFile ? "readerFile" : null;
  const tab = activeTab(workspace.layout.get());
  if (tab === null) return area === "both" && readerFile ? "readerFile" : null;
  if (tab.view?.readOnly) return "readOnlyDiff";
  if (tab.view !== undefined) return tab.view.document !== undefined ? "note" : "view";
  return fileKind(tab.path) === "note" ? "note" : "view";
}

export function commandContext(workspace: Workspace | null, desktop: boolean): CommandContext {
  const links = buildSettings();
  const theme = currentTheme();
  if (workspace === null) return { ...NO_VAULT, desktop, links, theme };
  const layout = workspace.layout.get();
  const view = workspace.view.get();
  const targets = workspace.trashTargets();
  const refusal = splitRefusal(layout);
  return {
    vault: true,
    desktop,
    links,
    active: activeOf(workspace),
    tabCount: layout.groups[layout.activeGroup]?.tabs.length ?? 0,
    textShown: textShown(workspace),
    editorHasFind: workspace.activeEditor()?.openFind !== undefined,
    focusedItem: workspace.focusedItem() !== null,
    trashTargets: targets,
    attachmentsOnly: targets.length > 0 && targets.every(inAttachmentsFolder),
    split: refusal ?? "ok",
    primaryGroup: layout.activeGroup === 0,
    area: view.area,
    isRepository: scmOf(workspace).repository.state.get().isRepository,
    theme,
  };
}

// Calls `listener` after every change of a store the snapshot is made from.
export function subscribeToWorkspace(workspace: Workspace | null, listener: () => void): () => void {
  const stores: { subscribe(listener: () => void): () => void }[] = [reader, { subscribe: subscribeToTheme }];
  if (workspace !== null)
    stores.push(workspace.layout, workspace.view, workspace.session.shown, findingView(workspace), scmOf(workspace).repository.state);
  const unsubscribes = stores.map((store) => store.subscribe(listener));
  return () => unsubscribes.forEach((unsubscribe) => unsubscribe());
}
