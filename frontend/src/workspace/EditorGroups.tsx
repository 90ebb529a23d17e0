// The document area: up to three editor groups side by side, each a strip of
// tabs over the editor of its active note. Tabs move between groups by drag
// and drop; a preview tab (in italics) becomes permanent by a double click or
// an edit.
import { type DragEvent, memo } from "react";
import { t } from "../i18n";
import { TAB_TYPE, carries, readTab } from "./dragData";
import { RichNoteEditor } from "../editor/rich/RichNoteEditor";
import { fileKind } from "../vault/model/layout";
import { useSelected } from "../window/store";
import { AttachmentViewer } from "../viewers/AttachmentViewer";
import { attachSourceEditorAddons } from "./editor/addons";
import { NoteEditor } from "./editor/NoteEditor";
import { type EditorGroup, type Layout, type Tab, splitRefusal } from "./layout";
import { noteTitle } from "./noteOrder";
import { tabViewOf } from "./tabViews";
import type { Workspace } from "./workspace";

// The mark of a tab whose note has unsaved edits: drawn again when that
// changes, not for each edit.
function UnsavedMark({ workspace, path }: { workspace: Workspace; path: string | undefined }) {
  const unsaved = useSelected(workspace.session.documents.store, (docs) => path !== undefined && docs.get(path)?.unsaved === true);
  return unsaved ? <span className="tw-tab-unsaved" aria-label={t("editor.unsaved")}>●</span> : null;
}

function TabStrip({ workspace, group, index, active }: { workspace: Workspace; group: EditorGroup; index: number; active: boolean }) {
  const dropOnTab = (event: DragEvent, at: number) => {
    const tab = readTab(event.dataTransfer);
    if (tab === null) return;
    event.preventDefault();
    event.stopPropagation();
    workspace.moveTab(tab.group, tab.tab, index, at);
  };
  const refusal = splitRefusal(workspace.layout.get());
  const refusalText = refusal === null ? undefined : t(refusal === "threePanes" ? "commands.threePanes" : "commands.emptyPane");
  return (
    <div className="tw-tabs">
      <div
        className="tw-tab-list"
        role="tablist"
        onDragOver={(e) => carries(e.dataTransfer, TAB_TYPE) && e.preventDefault()}
        onDrop={(e) => dropOnTab(e, group.tabs.length)}
      >
      {group.tabs.map((tab, i) => {
        const title = tab.view?.title ?? noteTitle(tab.path);
        return (
          <div
            key={tab.path}
            role="tab"
            aria-selected={i === group.active}
            className={`tw-tab${i === group.active ? " tw-tab-active" : ""}${tab.preview ? " tw-tab-preview" : ""}`}
            data-path={tab.view === undefined ? tab.path : undefined}
            data-view={tab.view?.kind}
            data-preview={tab.preview}
            title={tab.view === undefined ? tab.path : tab.view.title}
            draggable
            onDragStart={(e) => {
              e.dataTransfer.setData(TAB_TYPE, JSON.stringify({ group: index, tab: i }));
              e.dataTransfer.effectAllowed = "move";
            }}
            onDragOver={(e) => carries(e.dataTransfer, TAB_TYPE) && e.preventDefault()}
            onDrop={(e) => dropOnTab(e, i)}
            onClick={() => workspace.activate(index, i)}
            onDoubleClick={() => (tab.view === undefined ? workspace.openFile(tab.path, { permanent: true, group: index }) : workspace.edited(tab.path))}
            onAuxClick={(e) => e.button === 1 && workspace.closeTab(index, i)}
          >
            <span className="tw-tab-title">{title}</span>
            <UnsavedMark workspace={workspace} path={tab.view === undefined ? tab.path : tab.view.document} />
            <button
              type="button"
              className="tw-tab-close"
              aria-label={t("editor.closeTab", { title })}
              onClick={(e) => {
                e.stopPropagation();
                workspace.closeTab(index, i);
              }}
            >
              ×
            </button>
          </div>
        );
      })}
      </div>
      {active && (
        <button
          type="button"
          className="tw-group-action"
          data-action="split"
          aria-disabled={refusal !== null}
          title={refusalText ?? t("editor.splitEditor")}
          onClick={() => workspace.splitEditor()}
        >
          {t("editor.split")}
        </button>
      )}
      {index > 0 && (
        <button type="button" className="tw-group-action" data-action="close-group" title={t("editor.closeGroup")} onClick={() => workspace.closeGroup(index)}>
          ×
        </button>
      )}
    </div>
  );
}

function SaveState({ workspace, path }: { workspace: Workspace; path: string }) {
  const doc = useSelected(workspace.session.documents.store, (docs) => {
    const d = docs.get(path);
    return d === undefined ? undefined : { deleted: d.deleted, status: d.status, unsaved: d.unsaved, savedByHand: d.savedByHand };
  });
  if (doc === undefined) return null;
  const text = doc.deleted ? "" : doc.status === "saving" ? t("editor.saving") : doc.unsaved ? t("editor.unsaved") : t("editor.saved");
  return <span className="tw-save-state" data-state={doc.unsaved ? "unsaved" : doc.savedByHand ? "savedByHand" : "saved"}>{text}</span>;
}

// A view's tab: the view its kind registered.
function ViewTab({ workspace, tab, group }: { workspace: Workspace; tab: Tab; group: number }) {
  if (tab.view === undefined) return null;
  const View = tabViewOf(tab.view.kind);
  return View === null ? null : <View workspace={workspace} tab={{ ...tab, view: tab.view }} group={group} />;
}

// Drawn again only when the groups or the editor settings change: not for a
// selection or a notice elsewhere in the workspace.
export const EditorGroups = memo(function EditorGroups({
  workspace,
  layout,
  width,
  style,
}: {
  workspace: Workspace;
  layout: Layout;
  width: string;
  style: "normal" | "markdown";
}) {
  return (
    <div className="tw-groups" data-groups={layout.groups.length}>
      {layout.groups.map((group, index) => {
        const tab = group.tabs[group.active];
        const active = index === layout.activeGroup;
        return (
          <section
            key={group.id}
            className={`tw-group${active ? " tw-group-active" : ""}`}
            data-group={index}
            onMouseDown={() => active || workspace.focusGroup(index)}
            onDragOver={(e) => carries(e.dataTransfer, TAB_TYPE) && e.preventDefault()}
            onDrop={(e) => {
              const moved = readTab(e.dataTransfer);
              if (moved === null) return;
              e.preventDefault();
              workspace.moveTab(moved.group, moved.tab, index);
            }}
          >
            <TabStrip workspace={workspace} group={group} index={index} active={active} />
            {tab === undefined ? (
              <p className="tw-group-empty">{t("editor.empty")}</p>
            ) : tab.view !== undefined ? (
              <div className="tw-view-frame" data-view={tab.view.kind}>
                <ViewTab key={tab.path} workspace={workspace} tab={tab} group={index} />
              </div>
            ) : fileKind(tab.path) !== "note" ? (
              <AttachmentViewer key={`view:${tab.path}`} vault={workspace.session.vault.id} path={tab.path} />
            ) : (
              <div className={`tw-editor-frame tw-width-${width}`}>
                {style === "normal" ? (
                  <RichNoteEditor
                    key={`rich:${tab.path}`}
                    path={tab.path}
                    workspace={workspace}
                    onHandle={(handle) => workspace.registerEditor(group.id, handle)}
                  />
                ) : (
                  <NoteEditor
                    key={`source:${tab.path}`}
                    path={tab.path}
                    documents={workspace.session.documents}
                    initialPlace={() => workspace.placeOf(tab.path)}
                    onEdit={(path) => workspace.edited(path)}
                    onHandle={(handle) => workspace.registerEditor(group.id, handle)}
                    onClose={(place) => workspace.rememberPlace(tab.path, place)}
                    onView={(view) => attachSourceEditorAddons(view, { path: tab.path, workspace })}
                  />
                )}
                <SaveState workspace={workspace} path={tab.path} />
              </div>
            )}
          </section>
        );
      })}
    </div>
  );
});
