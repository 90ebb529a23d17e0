// Whether the settings panel is open, and on which tab: it opens on the tab
// asked for, else on the one it showed last ("tarnwick.settingsTab").
import { Store } from "../window/store";
import { type SettingsTab, readSettingsTab, writeSettingsTab } from "./keys";
import { localStorageOrNull } from "./storageText";

export const settingsPanel = new Store<SettingsTab | null>(null);

export function openSettings(tab?: SettingsTab): void {
  const shown = tab ?? readSettingsTab(localStorageOrNull());
  writeSettingsTab(localStorageOrNull(), shown);
  settingsPanel.set(shown);
}

export function showSettingsTab(tab: SettingsTab): void {
  writeSettingsTab(localStorageOrNull(), tab);
  settingsPanel.set(tab);
}

export function closeSettings(): void {
  settingsPanel.set(null);
}
