// Updates: the automatic check, a check now, the running version and the
// version the user skipped.
import { t } from "../../i18n";
import { readSkippedUpdate } from "../keys";
import { changeSettings } from "../live";
import type { FrontEndSettings } from "../record";
import { localStorageOrNull } from "../storageText";
import { checkForUpdates, checkForUpdatesReason } from "../updates";
import { Flag } from "../controls";

export function UpdatesTab({ settings, version }: { settings: FrontEndSettings; version: string | null }) {
  const skipped = readSkippedUpdate(localStorageOrNull());
  const reason = checkForUpdatesReason();
  return (
    <>
      {version !== null && <p className="tw-dialog-text">{t("settings.updates.running", { version })}</p>}
      <Flag name="checkForUpdates" label={t("settings.updates.automatic")} checked={settings.checkForUpdates} onChange={(checkForUpdates) => changeSettings({ checkForUpdates })} />
      {skipped !== null && <p className="tw-setting-note">{t("settings.updates.skipped", { version: skipped })}</p>}
      <div className="tw-dialog-buttons tw-settings-actions">
        <button type="button" className="tw-button" data-action="checkNow" disabled={reason !== null} title={reason ?? undefined} onClick={() => void checkForUpdates(false)}>
          {t("settings.updates.checkNow")}
        </button>
      </div>
    </>
  );
}
