// The source-control view in the library's place: the vault's repository
// (or the offer to make one), the branch, the commit box, the notices (the
// hidden folder not ignored, the change limit), the change list, and the
// history graph below it.
import { type MouseEvent, useEffect, useMemo, useState } from "react";
import { t } from "../i18n";
import { useStore } from "../window/store";
import { ContextMenu, type MenuItem, type MenuRequest } from "../workspace/ContextMenu";
import type { Workspace } from "../workspace/workspace";
import { ignoreHiddenFolder, initialize } from "./actions";
import { groupChanges } from "./changes";
import { ChangeList } from "./ChangeList";
import { CommitBox } from "./CommitBox";
import { HistorySection } from "./graph/HistorySection";
import { scmOf, type Scm } from "./context";
import type { SortKey } from "./settings";
import type { Status } from "./repository";
import { openGitOutput } from "./tabs";
import { gitMenuGroups } from "./gitMenus";
import { checkoutPicker } from "./branches/branches";
import { type RemoteAccount, remoteAccount } from "./remotes/account";
import { abortOperation, continueOperation, operationLabel } from "./integration/operations";
import "./scm.css";

function Branch({ scm, status }: { scm: Scm; status: Status }) {
  return (
    <p className="tw-scm-branch" data-branch={status.branch ?? ""}>
      <button type="button" className="tw-scm-branch-name" data-action="checkoutPicker" title={t("scm.branch.checkoutTo")} onClick={() => void checkoutPicker(scm)}>
        {status.isDetachedHead ? t("scm.detached", { commit: status.branch ?? "" }) : (status.branch ?? "HEAD")}
      </button>
      {status.upstream !== null && (
        <span className="tw-scm-upstream" title={status.upstream}>
          {status.upstream} ↑{status.ahead} ↓{status.behind}
        </span>
      )}
      <SignedIn scm={scm} remoteUrl={status.remoteUrl} />
    </p>
  );
}

// The "signed in" mark of a remote whose token is stored.
function SignedIn({ scm, remoteUrl }: { scm: Scm; remoteUrl: string | null }) {
  const [account, setAccount] = useState<RemoteAccount | null>(null);
  useEffect(() => {
    let current = true;
    if (remoteUrl === null) setAccount(null);
    else void remoteAccount(scm).then((found) => current && setAccount(found));
    return () => {
      current = false;
    };
  }, [scm, remoteUrl]);
  if (account === null || !account.signedIn) return null;
  return (
    <span className="tw-scm-signed-in" data-account={account.account} title={t("scm.account.signedInTitle", { account: account.account })}>
      ✓ {t("scm.account.signedIn")}
    </span>
  );
}

// The operation Git stopped in: its step, and continue or abort.
function OperationBanner({ scm, status }: { scm: Scm; status: Status }) {
  const repository = useStore(scm.repository.state);
  if (!status.isMidOperation) return null;
  return (
    <div className="tw-scm-notice tw-scm-operation-banner" data-notice="operation" data-operation={status.operation} role="status">
      <p>
        <strong>{operationLabel(status)}</strong> {status.conflictCount > 0 ? t("scm.operation.conflicts", { count: status.conflictCount }) : t("scm.operation.settled")}
      </p>
      <div className="tw-notice-buttons">
        <button
          type="button"
          className="tw-button tw-button-small tw-button-primary"
          data-action="continueOperation"
          disabled={status.conflictCount > 0 || repository.busy > 0}
          onClick={() => void continueOperation(scm)}
        >
          {t("scm.operation.continue")}
        </button>
        <button type="button" className="tw-button tw-button-small" data-action="abortOperation" disabled={repository.busy > 0} onClick={() => void abortOperation(scm)}>
          {t("scm.operation.abort")}
        </button>
      </div>
    </div>
  );
}

function Notices({ scm, status }: { scm: Scm; status: Status }) {
  const view = useStore(scm.view);
  const progress = view.progress !== null && (
    <p className="tw-scm-progress" role="status" aria-busy="true" data-notice="progress">
      {view.progress}
    </p>
  );
  const hiddenFolderSeen = !view.ignoreOfferDismissed && status.entries.some((e) => e.path.startsWith(".tarnwick/"));
  return (
    <>
      {progress}
      {hiddenFolderSeen && (
        <div className="tw-scm-notice" data-notice="hiddenFolder" role="status">
          <p>{t("scm.hiddenFolder.text")}</p>
          <div className="tw-notice-buttons">
            <button type="button" className="tw-button tw-button-small" data-action="ignoreHiddenFolder" onClick={() => void ignoreHiddenFolder(scm)}>
              {t("scm.hiddenFolder.ignore")}
            </button>
            <button type="button" className="tw-link-button" onClick={() => scm.change({ ignoreOfferDismissed: true })}>
              {t("workspace.dismiss")}
            </button>
          </div>
        </div>
      )}
      {status.didHitChangeLimit && !view.settings.gitIgnoreLimitWarning && (
        <div className="tw-scm-notice tw-scm-warning" data-notice="changeLimit" role="status">
          <p>{t("scm.changeLimit", { shown: status.entries.length, total: status.stagedCount + status.unstagedCount + status.untrackedCount + status.conflictCount })}</p>
        </div>
      )}
    </>
  );
}

function Repository({ scm, status }: { scm: Scm; status: Status }) {
  const view = useStore(scm.view);
  const groups = useMemo(
    () =>
      groupChanges(status, {
        untracked: view.settings.gitUntrackedChanges,
        alwaysShowStaged: view.settings.gitAlwaysShowStagedChangesResourceGroup,
        sort: view.list.sort,
      }),
    [status, view.settings, view.list.sort],
  );
  const empty = groups.every((g) => g.rows.length === 0);
  return (
    <>
      <Branch scm={scm} status={status} />
      <OperationBanner scm={scm} status={status} />
      <CommitBox scm={scm} branch={status.branch} />
      <Notices scm={scm} status={status} />
      <section className="tw-scm-changes" aria-label={t("scm.changes")}>
        {empty ? <p className="tw-scm-empty">{t("scm.noChanges")}</p> : <ChangeList scm={scm} groups={groups} />}
      </section>
      <HistorySection scm={scm} status={status} />
    </>
  );
}

function Toolbar({ scm }: { scm: Scm }) {
  const view = useStore(scm.view);
  const [menu, setMenu] = useState<MenuRequest | null>(null);
  const open = (event: MouseEvent) => {
    const box = (event.currentTarget as HTMLElement).getBoundingClientRect();
    const sort = (key: SortKey): MenuItem => ({
      id: `sort-${key}`,
      label: `${view.list.sort === key ? "✓ " : ""}${t("scm.sortByKey", { key: t(`scm.sort.${key}`) })}`,
      run: () => scm.setList({ ...view.list, sort: key }),
    });
    setMenu({
      x: box.left,
      y: box.bottom,
      items: [
        { id: "viewMode", label: t(view.list.mode === "list" ? "scm.viewAsTree" : "scm.viewAsList"), run: () => scm.setList({ ...view.list, mode: view.list.mode === "list" ? "tree" : "list" }) },
        sort("name"),
        sort("path"),
        sort("status"),
        ...gitMenuGroups(scm).map((group) => ({ id: group.id, label: `${group.label} ▸`, run: () => setMenu({ x: box.left, y: box.bottom, items: group.items }) })),
        { id: "gitOutput", label: t("scm.output.show"), run: () => openGitOutput(scm.workspace) },
      ],
    });
  };
  return (
    <header className="tw-scm-header">
      <h2 className="tw-library-heading">{t("scm.title")}</h2>
      <button type="button" className="tw-icon-button" data-action="refresh" title={t("scm.refresh")} aria-label={t("scm.refresh")} onClick={() => void scm.repository.refresh()}>
        ⟳
      </button>
      <button type="button" className="tw-icon-button" data-action="scmMenu" title={t("scm.moreActions")} aria-label={t("scm.moreActions")} onClick={open}>
        ⋯
      </button>
      {menu !== null && <ContextMenu request={menu} onClose={() => setMenu(null)} />}
    </header>
  );
}

export function SourceControlView({ workspace }: { workspace: Workspace }) {
  const scm = scmOf(workspace);
  const state = useStore(scm.repository.state);
  return (
    <nav className="tw-library tw-scm" aria-label={t("scm.title")} data-repository={state.checked ? String(state.isRepository) : "unknown"}>
      <Toolbar scm={scm} />
      {!state.checked ? (
        <p className="tw-scm-empty" aria-busy="true">{t("scm.looking")}</p>
      ) : state.isRepository && state.status === null ? (
        <div className="tw-scm-init">
          <p>{t("scm.unreadable")}</p>
          <button type="button" className="tw-button" data-action="refresh" onClick={() => void scm.repository.refresh()}>
            {t("scm.refresh")}
          </button>
        </div>
      ) : !state.isRepository || state.status === null ? (
        <div className="tw-scm-init">
          <p>{t("scm.notRepository")}</p>
          <button type="button" className="tw-button tw-button-primary" data-action="initialize" disabled={state.busy > 0} onClick={() => void initialize(scm)}>
            {t("scm.initialize")}
          </button>
        </div>
      ) : (
        <Repository scm={scm} status={state.status} />
      )}
      <footer className="tw-library-footer">
        <button type="button" className="tw-trash-entry" data-action="show-notes" onClick={() => workspace.showEditor()}>
          {t("scm.backToNotes")}
        </button>
      </footer>
    </nav>
  );
}
