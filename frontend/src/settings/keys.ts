// The single-text keys of local storage that belong to no view of their
// own: the settings panel's tab and the update version the user skipped.
import { readText, writeText } from "./storageText";

export const SETTINGS_TAB_KEY = "tarnwick.settingsTab";
export const SKIPPED_UPDATE_KEY = "tarnwick.skippedUpdate";

export const SETTINGS_TABS = ["general", "appearance", "attachments", "git", "updates", "defaultApp"] as const;
export type SettingsTab = (typeof SETTINGS_TABS)[number];

// An unknown tab reads as the first.
export function readSettingsTab(storage: Storage | null): SettingsTab {
  const stored = readText(storage, SETTINGS_TAB_KEY);
  return SETTINGS_TABS.includes(stored as SettingsTab) ? (stored as SettingsTab) : "general";
}

export function writeSettingsTab(storage: Storage | null, tab: SettingsTab): void {
  writeText(storage, SETTINGS_TAB_KEY, tab);
}

// An empty text is no version.
export function readSkippedUpdate(storage: Storage | null): string | null {
  const stored = readText(storage, SKIPPED_UPDATE_KEY);
  return stored === null || stored === "" ? null : stored;
}

export function writeSkippedUpdate(storage: Storage | null, version: string): void {
  writeText(storage, SKIPPED_UPDATE_KEY, version);
}
