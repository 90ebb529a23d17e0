// Source control's items in the status bar: the branch (a click shows the
// source-control view), the sync control (Sync with an upstream, else
// publishing the branch), and the blame of the cursor's line in the Markdown
// editor (a click shows or hides the blame gutter).
import { t } from "../i18n";
import { useStore } from "../window/store";
import type { Workspace } from "../workspace/workspace";
import { blameGutterOf, blameLabel, blameStatusOf } from "./blame/blame";
import { scmOf } from "./context";
import { push, sync } from "./remotes/transfer";
import "./blame/blame";

export function ScmStatusItems({ workspace }: { workspace: Workspace }) {
  const scm = scmOf(workspace);
  const state = useStore(scm.repository.state);
  const view = useStore(scm.view);
  const blame = useStore(blameStatusOf(scm));
  const gutter = useStore(blameGutterOf(scm));
  if (!state.isRepository || state.status === null) return null;
  const { status } = state;
  const changes = status.stagedCount + status.unstagedCount + status.untrackedCount + status.conflictCount;
  return (
    <div className="tw-status-items">
      <button type="button" className="tw-status-item" data-item="branch" title={t("scm.title")} onClick={() => workspace.showSourceControl()}>
        ⎇ {status.isDetachedHead ? t("scm.detached", { commit: status.branch ?? "" }) : (status.branch ?? "HEAD")}
        {changes > 0 && <span className="tw-count">{changes}</span>}
      </button>
      {view.settings.gitEnableStatusBarSync && !status.isDetachedHead && status.branch !== null && (status.upstream !== null || status.remoteName !== null) && (
        <button
          type="button"
          className="tw-status-item"
          data-item="sync"
          aria-busy={view.progress !== null}
          disabled={view.progress !== null}
          title={status.upstream !== null ? t("scm.transfer.syncAhead", { ahead: status.ahead, behind: status.behind }) : t("scm.transfer.publishStatus")}
          onClick={() => void (status.upstream !== null ? sync(scm) : push(scm))}
        >
          {status.upstream !== null ? `⟳ ${status.behind}↓ ${status.ahead}↑` : "☁ ↑"}
        </button>
      )}
      {view.settings.gitBlameStatusBarItemEnabled && blame !== null && (
        <button
          type="button"
          className="tw-status-item"
          data-item="blame"
          data-commit={blame.line?.commitId ?? ""}
          aria-pressed={gutter}
          title={gutter ? t("scm.blame.hideGutter") : t("scm.blame.showGutter")}
          onClick={() => blameGutterOf(scm).set(!gutter)}
        >
          {blameLabel(blame.line)}
        </button>
      )}
    </div>
  );
}
