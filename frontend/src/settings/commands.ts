// The commands whose actions are this area's: the settings panel, the update
// check and paper mode, and the theme the paper-mode rule reads.
import { provideCommandAction, provideTheme } from "../commands/providers";
import { shownWorkspace } from "../window/start";
import { themeFacts, togglePaperMode } from "./appearance";
import { settingsStore } from "./live";
import { openSettings } from "./panel";
import { checkForUpdates } from "./updates";

export function provideSettingsCommands(): void {
  provideCommandAction("openSettings", () => openSettings());
  provideCommandAction("checkForUpdates", () => checkForUpdates(false));
  provideCommandAction("togglePaperMode", () => togglePaperMode(shownWorkspace()?.view.get().area ?? null));
  provideTheme({ current: themeFacts, subscribe: (listener) => settingsStore().subscribe(listener) });
}
