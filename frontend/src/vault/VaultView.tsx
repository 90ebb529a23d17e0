// The vault shown in this window: the workspace (library, editor groups or
// the vault's trash), with slots for the inspector and the status bar; while
// the first open runs, the vault's name and "Opening …".
import { useEffect, useRef, useState, useSyncExternalStore } from "react";
import type { VaultHandle } from "../commands";
import { t } from "../i18n";
import { shortenedPath } from "../window/paths";
import { useStore } from "../window/store";
import { commandForKey, runCommand } from "../workspace/commands";
import { closeSwitcher } from "../finding/actions";
import { useFindingCommands } from "../finding/commands";
import { findingView } from "../finding/view";
import { KnowledgeMap } from "../graph/KnowledgeMap";
import { Inspector } from "../inspector/Inspector";
import { QuickSwitcher } from "../switcher/QuickSwitcher";
import { EditorGroups } from "../workspace/EditorGroups";
import { Library } from "../workspace/Library";
import { QuestionDialog } from "../workspace/QuestionDialog";
import { TrashView } from "../workspace/TrashView";
import type { Workspace } from "../workspace/workspace";
import type { ShownVault, VaultSession } from "./session";

const nothing: ShownVault = { opened: null, openedAt: 0, trash: [], problem: null };
const noSubscription = () => () => {};

function inTextField(target: EventTarget | null): boolean {
  const element = target instanceof Element ? target : null;
  return (
    element !== null &&
    (element.closest(".cm-editor, .ProseMirror") !== null || /^(INPUT|TEXTAREA|SELECT)$/.test(element.tagName))
  );
}

function useWorkspaceKeys(workspace: Workspace) {
  useEffect(() => {
    const press = (event: KeyboardEvent) => {
      const command = commandForKey(event, inTextField(event.target));
      if (command === null || command.reason(workspace) !== null) return;
      event.preventDefault();
      runCommand(workspace, command.id);
    };
    window.addEventListener("keydown", press);
    return () => window.removeEventListener("keydown", press);
  }, [workspace]);
}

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

function WorkspaceArea({ workspace, shown, onLeave }: { workspace: Workspace; shown: ShownVault; onLeave(): void }) {
  const view = useStore(workspace.view);
  const layout = useStore(workspace.layout);
  const finding = useStore(findingView(workspace));
  const [libraryWidth, dragEdge] = useLibraryWidth();
  useWorkspaceKeys(workspace);
  useFindingCommands(workspace);
  const opened = shown.opened;
  if (opened === null) return null;
  const failed = opened.notes.filter((note) => note.text === null);
  return (
    <div className="tw-workspace" style={{ gridTemplateColumns: `${view.libraryShown ? `${libraryWidth}px 5px` : "0 0"} 1fr ${finding.inspector ? "19rem" : "0"}` }}>
      {view.libraryShown ? <Library workspace={workspace} view={view} opened={opened} trashCount={shown.trash.length} /> : <div />}
      {view.libraryShown ? <div className="tw-library-edge" role="separator" aria-orientation="vertical" onPointerDown={dragEdge} /> : <div />}
      <main className="tw-document-area" data-area={view.area}>
        <header className="tw-vault-header">
          <div className="tw-vault-heading">
            <h1 className="tw-vault-title">{opened.manifest.displayName}</h1>
          </div>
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
          <TrashView workspace={workspace} items={shown.trash} vaultName={opened.manifest.displayName} />
        ) : view.area === "graph" ? (
          <KnowledgeMap workspace={workspace} opened={opened} />
        ) : (
          <EditorGroups workspace={workspace} layout={layout} width={view.settings.editorWidth} style={view.settings.editorStyle} />
        )}
      </main>
      {finding.inspector ? <Inspector workspace={workspace} opened={opened} /> : <div />}
      <footer className="tw-status-bar" />
      {finding.switcher !== null && (
        <QuickSwitcher workspace={workspace} initial={finding.switcher.text} onCommands={() => {}} onClose={() => closeSwitcher(workspace)} />
      )}
      {view.question !== null && (
        <QuestionDialog question={view.question} vaultName={opened.manifest.displayName} onClose={() => workspace.answered()} />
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
      {opened === null || workspace === null ? (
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
