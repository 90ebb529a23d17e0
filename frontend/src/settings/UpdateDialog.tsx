// What an update check has to say: the offer of a new version, the
// download's progress, or a sentence (the newest version, a failure, the
// update waiting for the next start).
import { t } from "../i18n";
import { useStore } from "../window/store";
import { dismissUpdate, installUpdate, skipUpdate, updateView } from "./updates";
import "./settings.css";

export function UpdateDialog() {
  const view = useStore(updateView);
  if (view.kind === "idle") return null;
  return (
    <div className="tw-dialog-backdrop">
      <div className="tw-dialog tw-update" role="dialog" aria-modal="true" aria-labelledby="tw-update-title" data-update={view.kind}>
        {view.kind === "offer" ? (
          <>
            <h2 id="tw-update-title" className="tw-dialog-title">
              {t("updates.offerTitle", { version: view.offer.version })}
            </h2>
            <p className="tw-dialog-text">{t("updates.offerText", { current: view.offer.currentVersion })}</p>
            {view.offer.body !== null && <p className="tw-dialog-text tw-update-notes">{view.offer.body}</p>}
            <div className="tw-dialog-buttons">
              <button type="button" className="tw-button" data-action="skip" onClick={() => skipUpdate(view.offer)}>
                {t("updates.skip")}
              </button>
              <button type="button" className="tw-button" data-action="later" onClick={dismissUpdate}>
                {t("updates.later")}
              </button>
              <button type="button" className="tw-button tw-button-primary" data-action="install" onClick={() => void installUpdate(view.offer)}>
                {t("updates.install")}
              </button>
            </div>
          </>
        ) : view.kind === "downloading" ? (
          <>
            <h2 id="tw-update-title" className="tw-dialog-title" role="status">
              {view.percent === null ? t("updates.downloadingSize") : t("updates.downloading", { percent: view.percent })}
            </h2>
            <progress className="tw-update-progress" max={100} value={view.percent ?? undefined} />
          </>
        ) : (
          <>
            <h2 id="tw-update-title" className="tw-dialog-title" role="status">
              {view.kind === "checking" ? t("updates.checking") : view.text}
            </h2>
            {/* A check still waiting on the network can be put aside too; its answer shows when it comes. */}
            <div className="tw-dialog-buttons">
              <button type="button" className="tw-button tw-button-primary" data-action="close" onClick={dismissUpdate}>
                {t("updates.dismiss")}
              </button>
            </div>
          </>
        )}
      </div>
    </div>
  );
}
