// The front end's settings: the stored record as this window holds it, the
// settings panel, the theme and paper mode, the language, updates and the
// default Markdown application. The actions the commands run are these
// functions.
export { changeSettings, currentSettings, settingsStore } from "./live";
export type { FrontEndSettings } from "./record";
export type { SettingsTab } from "./keys";
export type { ThemeName } from "./themes";
export { closeSettings, openSettings, settingsPanel } from "./panel";
export { setTheme, startAppearance, togglePaperMode } from "./appearance";
export { offeredLanguages, setLanguage } from "./languageChange";
export { checkForUpdates, startAutomaticUpdateChecks } from "./updates";
export { makeDefault } from "./defaultApp";
