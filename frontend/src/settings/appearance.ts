// The theme and paper mode as the window shows them: put on the page at
// start and again whenever either changes, and the actions that change them.
import { t } from "../i18n";
import { changeSettings, currentSettings, settingsStore } from "./live";
import { localStorageOrNull } from "./storageText";
import { type ThemeName, applyTheme, isDark } from "./themes";

let shown: { theme: ThemeName; paperMode: boolean } | null = null;

function show(): void {
  const { theme, paperMode } = currentSettings();
  if (shown !== null && shown.theme === theme && shown.paperMode === paperMode) return;
  shown = { theme, paperMode };
  applyTheme(theme, paperMode);
}

// Shows the stored theme now and follows every later change; returns the
// end of following.
export function startAppearance(): () => void {
  shown = null;
  show();
  return settingsStore().subscribe(show);
}

export function setTheme(theme: ThemeName): void {
  changeSettings({ theme });
}

// The theme as the command rules see it: its name as shown and whether it is
// dark; null where the page cannot store a theme.
export function themeFacts(): { name: string; dark: boolean } | null {
  if (localStorageOrNull() === null) return null;
  const { theme } = currentSettings();
  return { name: t(`settings.themes.${theme}`), dark: isDark(theme) };
}

// Paper mode on or off, for a dark theme and outside the knowledge map
// (`area` is what the window's document area shows).
export function togglePaperMode(area: string | null = null): void {
  if (!themeFacts()?.dark || area === "graph") return;
  changeSettings({ paperMode: !currentSettings().paperMode });
}
