// What the finding commands do in a workspace: focus the search field, open
// the quick switcher, show or hide the inspector, show the backlinks, show the
// knowledge map, or the local graph of the selected note.
import { t } from "../i18n";
import type { Workspace } from "../workspace/workspace";
import { changeFindingView, findingView } from "./view";

export function focusSearch(workspace: Workspace): void {
  if (!workspace.view.get().libraryShown) workspace.toggleLibrary();
  changeFindingView(workspace, { focusSearch: findingView(workspace).get().focusSearch + 1 });
}

export function openSwitcher(workspace: Workspace, text = ""): void {
  changeFindingView(workspace, { switcher: { text } });
}

export function closeSwitcher(workspace: Workspace): void {
  changeFindingView(workspace, { switcher: null });
}

export function toggleInspector(workspace: Workspace): void {
  changeFindingView(workspace, { inspector: !findingView(workspace).get().inspector });
}

export function showBacklinks(workspace: Workspace): void {
  changeFindingView(workspace, { inspector: true, focusBacklinks: findingView(workspace).get().focusBacklinks + 1 });
}

export function showGraph(workspace: Workspace): void {
  changeFindingView(workspace, { local: null });
  workspace.showGraph();
}

// The local graph of a note: by default the selected (else the open) one.
export function openLocalGraph(workspace: Workspace, note = workspace.focusedNote(), depth = 1): void {
  if (note === null || !workspace.session.shown.get().opened?.notes.some((n) => n.path === note))
    return workspace.notify("error", t("finding.map.noNote"));
  changeFindingView(workspace, { local: { note, depth } });
  workspace.showGraph();
}
