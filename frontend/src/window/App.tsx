// The window's top level: the splash while the vault is looked for, then the
// vault, or the start screen with the known vaults.
import { useLayoutEffect, useState } from "react";
import { profiled, trace } from "../diagnostics";
import { t } from "../i18n";
import { leaveVault, showVault, shownSession, shownWorkspace, type WindowState, windowState } from "./start";
import { useStore } from "./store";
import { StartScreen } from "./StartScreen";
import { VaultView } from "../vault/VaultView";
import { reader } from "../reader/reader";
import { ReaderView, useReaderRefreshOnFocus } from "../reader/ReaderView";
import { CommandLayer } from "../commands/CommandLayer";
import { HostingDialogs } from "../hosting/HostingDialogs";
import { settingsPanel } from "../settings";
import { SettingsPanel } from "../settings/SettingsPanel";
import { UpdateDialog } from "../settings/UpdateDialog";

function Splash() {
  // On the page from here on (layout effects run before the browser paints).
  useLayoutEffect(() => trace("splash.shown"), []);
  return (
    <main className="tw-splash" aria-busy="true">
      <div className="tw-splash-mark" aria-hidden="true" />
      <p className="tw-splash-text">{t("start.lookingForVault")}</p>
    </main>
  );
}

// The Reader without a vault: files handed over while no vault is shown.
function ReaderWindow({ onBack }: { onBack(): void }) {
  const [notice, setNotice] = useState<string | null>(null);
  useReaderRefreshOnFocus();
  return (
    <main className="tw-reader-window">
      <header className="tw-vault-header">
        <h1 className="tw-vault-title">{t("reader.title")}</h1>
        <button type="button" className="tw-button" data-action="vaults" onClick={onBack}>
          {t("reader.backToVaults")}
        </button>
      </header>
      {notice !== null && <p className="tw-start-error">{notice}</p>}
      <ReaderView notify={(_, text) => setNotice(text)} onImport={null} />
    </main>
  );
}

function WindowView() {
  const state: WindowState = useStore(windowState);
  const { forward } = useStore(reader);
  const [dismissed, setDismissed] = useState(0);
  if (state.phase === "splash") return <Splash />;
  if (state.phase === "start" && forward > dismissed) return <ReaderWindow onBack={() => setDismissed(forward)} />;
  if (state.phase === "vault" && state.vault !== null)
    return <VaultView vault={state.vault} home={state.home} session={shownSession()} workspace={shownWorkspace()} onLeave={() => void leaveVault()} />;
  return <StartScreen state={state} onOpen={(vault) => void showVault(vault, false)} />;
}

// The window's view with the command layer and the dialogs that can show over any of its phases.
function WindowWithDialogs() {
  const state = useStore(windowState);
  const tab = useStore(settingsPanel);
  return (
    <>
      <WindowView />
      {tab !== null && <SettingsPanel tab={tab} session={shownSession()} version={state.version} />}
      <CommandLayer />
      <HostingDialogs />
      <UpdateDialog />
    </>
  );
}

export const App = profiled("App", WindowWithDialogs);
