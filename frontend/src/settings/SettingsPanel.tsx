// The settings panel: a dialog with a tab for each group of settings. The
// default Markdown application is asked for each time the panel opens.
import { useEffect, useState } from "react";
import { errorText } from "../bridge";
import { t } from "../i18n";
import { useStore } from "../window/store";
import type { VaultSession } from "../vault/session";
import { queryDefaultApp } from "./defaultApp";
import { SETTINGS_TABS, type SettingsTab } from "./keys";
import { settingsStore } from "./live";
import { closeSettings, showSettingsTab } from "./panel";
import { AppearanceTab } from "./tabs/AppearanceTab";
import { AttachmentsTab } from "./tabs/AttachmentsTab";
import { type DefaultAppState, DefaultAppTab } from "./tabs/DefaultAppTab";
import { GeneralTab } from "./tabs/GeneralTab";
import { GitTab } from "./tabs/GitTab";
import { UpdatesTab } from "./tabs/UpdatesTab";
import "./settings.css";

export function SettingsPanel({ tab, session, version }: { tab: SettingsTab; session: VaultSession | null; version: string | null }) {
  const settings = useStore(settingsStore());
  const [defaultApp, setDefaultApp] = useState<DefaultAppState>({ kind: "asking" });
  useEffect(() => {
    let live = true;
    queryDefaultApp().then(
      (handler) => live && setDefaultApp({ kind: "known", handler }),
      (error: unknown) => live && setDefaultApp({ kind: "failed", text: errorText(error) }),
    );
    return () => {
      live = false;
    };
  }, []);
  return (
    <div className="tw-dialog-backdrop" onKeyDown={(e) => e.key === "Escape" && closeSettings()}>
      <div className="tw-dialog tw-settings" role="dialog" aria-modal="true" aria-labelledby="tw-settings-title" data-tab={tab}>
        <h2 id="tw-settings-title" className="tw-dialog-title">
          {t("settings.title")}
        </h2>
        <div className="tw-settings-tabs" role="tablist">
          {SETTINGS_TABS.map((id) => (
            <button key={id} type="button" role="tab" className="tw-segment" data-tab={id} aria-selected={id === tab} onClick={() => showSettingsTab(id)}>
              {t(`settings.tabs.${id}`)}
            </button>
          ))}
        </div>
        <section className="tw-settings-body" role="tabpanel">
          {tab === "general" && <GeneralTab settings={settings} />}
          {tab === "appearance" && <AppearanceTab settings={settings} />}
          {tab === "attachments" && <AttachmentsTab session={session} />}
          {tab === "git" && <GitTab settings={settings} />}
          {tab === "updates" && <UpdatesTab settings={settings} version={version} />}
          {tab === "defaultApp" && <DefaultAppTab state={defaultApp} onChange={setDefaultApp} />}
        </section>
        <div className="tw-dialog-buttons">
          <button type="button" className="tw-button tw-button-primary" data-action="close" onClick={closeSettings}>
            {t("settings.done")}
          </button>
        </div>
      </div>
    </div>
  );
}
