// The vault shown in this window: the workspace (library, editor groups or
// the vault's trash), with slots for the inspector and the status bar; while
// the first open runs, the vault's name and "Opening …".
import { useEffect, useMemo, useRef, useState, useSyncExternalStore } from "react";
import { handOverToCommandBar } from "../commands/CommandLayer";
import type { VaultHandle } from "../commands";
import { t } from "../i18n";
import { shortenedPath } from "../window/paths";
import { useStore } from "../window/store";
import { closeSwitcher } from "../finding/actions";
import { findingView } from "../finding/view";
import { KnowledgeMap } from "../graph/KnowledgeMap";
import { Inspector } from "../inspector/Inspector";
import { QuickSwitcher } from "../switcher/QuickSwitcher";
import { EditorGroups } from "../workspace/EditorGroups";
import { Library } from "../workspace/Library";
import { librarySource } from "../workspace/libraryItems";
import { QuestionDialog } from "../workspace/QuestionDialog";
import { TrashView } from "../workspace/TrashView";
import { followRepository } from "../scm/live";
import { SourceControlView } from "../scm/SourceControlView";
import { ScmQuestions } from "../scm/ScmDialog";
import { ScmStatusItems } from "../scm/StatusItems";
import "../scm/views";
import type { Workspace } from "../workspace/workspace";
import type { ShownVault, VaultSession } from "./session";
import { PublishDialog } from "../export/PublishDialog";
import { openPublishDialog, publishDialog } from "../export/publishing";
import { ReaderView, useReaderRefreshOnFocus } from "../reader/ReaderView";
import { importIntoVault } from "../reader/importFile";
import { reader } from "../reader/reader";
import { windowLabel } from "../bridge";
import { settingsStore, startAutomaticUpdateChecks } from "../settings";
import { preloadRichEditor } from "../editor/rich/preload";

const nothing: ShownVault = { opened: null, listing: null, openedAt: 0, trash: [], problem: null };
const noSubscription = () => () => {};

// The library's width, dragged by its edge.
function useLibraryWidth(): [number, (event: React.PointerEvent) => void] {
  const [width, setWidth] = useState(280);
  const start = useRef<{ x: number; width: number } | null>(null);
  const drag = (event: React.PointerEvent) => {
    start.current = { x: event.clientX, width };
    const move = (e: PointerEvent) => {
      if (start.current !== null) setWidth(Math.min(560, Math.max(180, start.current.width + e.clientX - start.current.x)));
    };
    const up = () => {
      start.current = null;
      window.removeEventListener("pointermove", move);
      window.removeEventListener("pointerup", up);
    };
    window.addEventListener("pointermove", move);
    window.addEventListener("pointerup", up);
  };
  return [width, drag];
}

// A file handed to the Reader brings it forward (beside the editor in Both).
function useReaderForward(workspace: Workspace) {
  const { forward } = useStore(reader);
  const seen = useRef(forward);
  useEffect(() => {
    if (forward === seen.current) return;
    seen.current = forward;
    if (workspace.view.get().area !== "both") workspace.showReader();
  }, [forward, workspace]);
}

// Editor, Reader or both; and, for both, side by side or stacked.
function AreaSwitch({ workspace, area, orientation }: { workspace: Workspace; area: string; orientation: string }) {
  const choices = [
    { id: "editor", label: t("reader.editor"), run: () => workspace.showEditor() },
    { id: "reader", label: t("reader.title"), run: () => workspace.showReader() },
    { id: "both", label: t("reader.both"), run: () => workspace.showBoth() },
  ];
  return (
    <div className="tw-area-switch" role="group" aria-label={t("reader.layout")}>
      {choices.map((c) => (
        <button key={c.id} type="button" className="tw-segment" data-area={c.id} aria-pressed={area === c.id} onClick={c.run}>
          {c.label}
        </button>
      ))}
      {area === "both" && (
        <button
          type="button"
          className="tw-segment"
          data-action="orientation"
          data-orientation={orientation}
          title={t("reader.toggleOrientation")}
          aria-label={t("reader.toggleOrientation")}
          onClick={() => workspace.toggleSplitOrientation()}
        >
          {orientation === "vertical" ? "⬒" : "◫"}
        </button>
      )}
    </div>
  );
}

function WorkspaceArea({ workspace, shown, onLeave }: { workspace: Workspace; shown: ShownVault; onLeave(): void }) {
  const view = useStore(workspace.view);
  const layout = useStore(workspace.layout);
  const finding = useStore(findingView(workspace));
  const publishing = useStore(publishDialog);
  const [libraryWidth, dragEdge] = useLibraryWidth();
  useReaderForward(workspace);
  useReaderRefreshOnFocus();
  useEffect(() => followRepository(workspace), [workspace]);
  useEffect(() => settingsStore().subscribe(() => workspace.settingsChanged()), [workspace]);
  useEffect(() => startAutomaticUpdateChecks(windowLabel()), []);
  useEffect(() => (view.settings.editorStyle === "normal" ? preloadRichEditor() : undefined), [view.settings.editorStyle]);
  const source = useMemo(() => librarySource(shown), [shown.opened, shown.listing]);
  if (source === null) return null;
  // Until the first open has read the notes: the library from its scan, and
  // the editors (a note opened meanwhile is read from disk).
  const opened = shown.opened;
  const vaultName = source.manifest.displayName;
  const notify = (kind: "info" | "error", text: string) => workspace.notify(kind, text);
  const failed = opened?.notes.filter((note) => note.text === null) ?? [];
  return (
    <div className={opened === null ? "tw-workspace-early" : "tw-workspace"} style={{ gridTemplateColumns: `${view.libraryShown ? `${libraryWidth}px 5px` : "0 0"} 1fr ${finding.inspector ? "19rem" : "0"}` }}>
      {!view.libraryShown ? (
        <div />
      ) : view.area === "scm" ? (
        <SourceControlView workspace={workspace} />
      ) : (
        <Library workspace={workspace} view={view} opened={opened} source={source} trashCount={shown.trash.length} />
      )}
      {view.libraryShown ? <div className="tw-library-edge" role="separator" aria-orientation="vertical" onPointerDown={dragEdge} /> : <div />}
      <main className="tw-document-area" data-area={view.area}>
        <header className="tw-vault-header">
          <div className="tw-vault-heading">
            <h1 className="tw-vault-title">{vaultName}</h1>
          </div>
          <AreaSwitch workspace={workspace} area={view.area} orientation={view.orientation} />
          <button type="button" className="tw-button" data-action="publish" onClick={openPublishDialog}>
            {t("publish.menu")}
          </button>
          <button type="button" className="tw-button" data-action="leave" onClick={onLeave}>
            {t("start.knownVaults")}
          </button>
        </header>
        {view.notice !== null && (
          <div className={`tw-workspace-notice tw-notice-${view.notice.kind}`} role={view.notice.kind === "error" ? "alert" : "status"}>
            <p className="tw-notice-text">{view.notice.text}</p>
            <button type="button" className="tw-link-button" onClick={() => workspace.dismissNotice()}>
              {t("workspace.dismiss")}
            </button>
          </div>
        )}
        {shown.problem !== null && <p className="tw-start-error">{t("vault.openFailed", { reason: shown.problem })}</p>}
        {failed.length > 0 && (
          <section className="tw-vault-failed">
            <h2 className="tw-start-heading">{t("vault.failedNotes")}</h2>
            <ul>
              {failed.map((note) => (
                <li key={note.path}>
                  <span className="tw-vault-failed-path">{note.path}</span> <span className="tw-start-note">{note.error}</span>
                </li>
              ))}
            </ul>
          </section>
        )}
        {view.area === "trash" ? (
          <TrashView workspace={workspace} items={shown.trash} vaultName={vaultName} />
        ) : view.area === "graph" ? (
          opened !== null && <KnowledgeMap workspace={workspace} opened={opened} />
        ) : view.area === "reader" ? (
          <ReaderView notify={notify} onImport={(id) => void importIntoVault(workspace, id)} />
        ) : view.area === "both" ? (
          <div className="tw-both" data-orientation={view.orientation}>
            <EditorGroups workspace={workspace} layout={layout} width={view.settings.editorWidth} style={view.settings.editorStyle} />
            <ReaderView notify={notify} onImport={(id) => void importIntoVault(workspace, id)} />
          </div>
        ) : (
          <EditorGroups workspace={workspace} layout={layout} width={view.settings.editorWidth} style={view.settings.editorStyle} />
        )}
      </main>
      {finding.inspector && opened !== null ? <Inspector workspace={workspace} opened={opened} /> : <div />}
      <footer className="tw-status-bar">
        <ScmStatusItems workspace={workspace} />
      </footer>
      {finding.switcher !== null && (
        <QuickSwitcher workspace={workspace} initial={finding.switcher.text} onCommands={(text) => handOverToCommandBar(workspace, text)} onClose={() => closeSwitcher(workspace)} />
      )}
      {publishing && <PublishDialog workspace={workspace} vaultName={vaultName} />}
      <ScmQuestions workspace={workspace} />
      {view.question !== null && (
        <QuestionDialog question={view.question} vaultName={vaultName} onClose={() => workspace.answered()} />
      )}
    </div>
  );
}

export function VaultView({
  vault,
  home,
  session,
  workspace,
  onLeave,
}: {
  vault: VaultHandle;
  home: string | null;
  session: VaultSession | null;
  workspace: Workspace | null;
  onLeave(): void;
}) {
  const shown = useSyncExternalStore(session?.shown.subscribe ?? noSubscription, session?.shown.get ?? (() => nothing));
  const opened = shown.opened;
  const name = opened?.manifest.displayName ?? vault.displayName;
  return (
    <div className="tw-vault" data-vault-id={vault.id} data-loaded={opened !== null}>
      {(opened === null && shown.listing === null) || workspace === null ? (
        <main className="tw-vault-opening">
          <header className="tw-vault-header">
            <div>
              <h1 className="tw-vault-title">{name}</h1>
              <p className="tw-start-note">{shortenedPath(vault.location, home)}</p>
            </div>
            <button type="button" className="tw-button" data-action="leave" onClick={onLeave}>
              {t("start.knownVaults")}
            </button>
          </header>
          {shown.problem !== null && <p className="tw-start-error">{t("vault.openFailed", { reason: shown.problem })}</p>}
          <p className="tw-vault-count" aria-busy="true">
            {t("vault.opening", { name })}
          </p>
        </main>
      ) : (
        <WorkspaceArea workspace={workspace} shown={shown} onLeave={onLeave} />
      )}
    </div>
  );
}
