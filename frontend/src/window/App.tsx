// The window's top level: the splash while the vault is looked for, then the
// vault, or the start screen with the known vaults.
import { useLayoutEffect } from "react";
import { profiled, trace } from "../diagnostics";
import { t } from "../i18n";
import { leaveVault, showVault, shownSession, shownWorkspace, type WindowState, windowState } from "./start";
import { useStore } from "./store";
import { StartScreen } from "./StartScreen";
import { VaultView } from "../vault/VaultView";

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

function WindowView() {
  const state: WindowState = useStore(windowState);
  if (state.phase === "splash") return <Splash />;
  if (state.phase === "vault" && state.vault !== null)
    return <VaultView vault={state.vault} home={state.home} session={shownSession()} workspace={shownWorkspace()} onLeave={() => void leaveVault()} />;
  return <StartScreen state={state} onOpen={(vault) => void showVault(vault, false)} />;
}

export const App = profiled("App", WindowView);
