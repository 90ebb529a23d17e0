// The front end's settings: the stored record and the other keys, the
// themes, the settings panel, the language, updates and the default
// Markdown application. The actions the commands run are these functions.
export { changeSettings, currentSettings, settingsStore } from "./live";
export { DEFAULT_SETTINGS, type FrontEndSettings, readSettings, writeSettings } from "./record";
export { SETTINGS_TABS, type SettingsTab } from "./keys";
export { closeSettings, openSettings, settingsPanel } from "./panel";
export { setTheme, startAppearance, themeFacts, togglePaperMode } from "./appearance";
export { THEME_NAMES, type ThemeName, isDark } from "./themes";
export { offeredLanguages, setLanguage } from "./languageChange";
export { checkForUpdates, checkForUpdatesReason, startAutomaticUpdateChecks, updaterAvailable } from "./updates";
export { makeDefault, queryDefaultApp } from "./defaultApp";
