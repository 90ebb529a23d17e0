// The code-hosting flows in the page: their question and notice over
// whatever the window shows, and the two menu commands they carry out
// ("Clone Git Repository…" anywhere, "Publish to GitHub" for the vault
// shown).
import { t } from "../i18n";
import { provideCommandAction } from "../commands/providers";
import { ScmDialog } from "../scm/ScmDialog";
import { scmOf } from "../scm/context";
import { shownWorkspace } from "../window/start";
import { useStore } from "../window/store";
import { cloneRepository } from "./clone";
import { dismissHostingNotice, hostingView, pagePrompts } from "./prompts";
import { publishToGitHub } from "./publish";
import "./hosting.css";

function publishShownVault(): Promise<boolean> {
  const workspace = shownWorkspace();
  if (workspace === null) {
    pagePrompts.notify({ kind: "info", text: t("hosting.noVault") });
    return Promise.resolve(false);
  }
  return publishToGitHub(scmOf(workspace), pagePrompts);
}

provideCommandAction("cloneRepository", () => void cloneRepository(pagePrompts));
provideCommandAction("publishToGitHub", () => void publishShownVault());

export function HostingDialogs() {
  const view = useStore(hostingView);
  return (
    <>
      {view.question !== null && <ScmDialog key={`${view.question.kind}:${view.question.title}`} question={view.question} />}
      {view.notice !== null && (
        <div className={`tw-hosting-notice tw-hosting-${view.notice.kind}`} role="status" data-notice={view.notice.kind}>
          <span>{view.notice.text}</span>
          <button type="button" className="tw-link-button" data-action="dismissHostingNotice" onClick={dismissHostingNotice}>
            {t("workspace.dismiss")}
          </button>
        </div>
      )}
    </>
  );
}
