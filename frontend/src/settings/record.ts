// The settings record under "tarnwick.settings": read once per window and
// merged over the defaults (a missing key, text that is not JSON or a value
// of the wrong shape reads as its default), and rewritten whole after every
// change, keeping keys this page does not know. The theme and paper mode
// stored under their own keys win over the record's.
import { readJson, readText, writeText } from "./storageText";
import { THEME_NAMES, type ThemeName, themeNamed } from "./themeNames";

export const SETTINGS_KEY = "tarnwick.settings";
export const THEME_KEY = "tarnwick.theme";
export const PAPER_MODE_KEY = "tarnwick.paperMode";

export type EditorStyle = "normal" | "markdown";
export type EditorWidth = "centred" | "left" | "full";
export type PostCommitCommand = "none" | "push" | "sync";
export type UntrackedChanges = "mixed" | "separate" | "hidden";
export type ViewMode = "list" | "tree";
export type SortKey = "name" | "path" | "status";

export interface FrontEndSettings {
  readonly theme: ThemeName;
  readonly paperMode: boolean;
  readonly editorStyle: EditorStyle;
  readonly previewTabs: boolean;
  readonly confirmTrash: boolean;
  readonly checkForUpdates: boolean;
  readonly editorWidth: EditorWidth;
  readonly gitSmartCommit: boolean;
  readonly gitSuggestSmartCommit: boolean;
  readonly gitPostCommitCommand: PostCommitCommand;
  readonly gitRememberPostCommitCommand: boolean;
  readonly gitConfirmSync: boolean;
  readonly gitRebaseWhenSync: boolean;
  readonly gitUntrackedChanges: UntrackedChanges;
  readonly gitAutofetch: boolean;
  readonly gitIgnoreLimitWarning: boolean;
  readonly scmDefaultViewMode: ViewMode;
  readonly scmDefaultViewSortKey: SortKey;
  readonly scmCompactFolders: boolean;
  readonly gitInputValidation: boolean;
  readonly gitInputValidationLength: number;
  readonly gitInputValidationSubjectLength: number;
  readonly gitUseEditorAsCommitInput: boolean;
  readonly gitDecorationsEnabled: boolean;
  readonly gitAlwaysShowStagedChangesResourceGroup: boolean;
  readonly gitAllowForcePush: boolean;
  readonly gitConfirmForcePush: boolean;
  readonly gitEnableStatusBarSync: boolean;
  readonly gitBlameStatusBarItemEnabled: boolean;
  readonly gitBlameEditorDecorationEnabled: boolean;
}

export const DEFAULT_SETTINGS: FrontEndSettings = {
  theme: "daylight",
  paperMode: false,
  editorStyle: "normal",
  previewTabs: true,
  confirmTrash: true,
  checkForUpdates: true,
  editorWidth: "centred",
  gitSmartCommit: false,
  gitSuggestSmartCommit: true,
  gitPostCommitCommand: "none",
  gitRememberPostCommitCommand: false,
  gitConfirmSync: true,
  gitRebaseWhenSync: false,
  gitUntrackedChanges: "mixed",
  gitAutofetch: false,
  gitIgnoreLimitWarning: false,
  scmDefaultViewMode: "list",
  scmDefaultViewSortKey: "path",
  scmCompactFolders: true,
  gitInputValidation: false,
  gitInputValidationLength: 72,
  gitInputValidationSubjectLength: 50,
  gitUseEditorAsCommitInput: true,
  gitDecorationsEnabled: true,
  gitAlwaysShowStagedChangesResourceGroup: false,
  gitAllowForcePush: false,
  gitConfirmForcePush: true,
  gitEnableStatusBarSync: true,
  gitBlameStatusBarItemEnabled: true,
  gitBlameEditorDecorationEnabled: false,
};

// What each key may hold: a flag, a positive whole number, or one of a list.
type Shape = "flag" | "count" | readonly string[];

export const SETTING_SHAPES: { readonly [K in keyof FrontEndSettings]: Shape } = {
  theme: THEME_NAMES,
  paperMode: "flag",
  editorStyle: ["normal", "markdown"],
  previewTabs: "flag",
  confirmTrash: "flag",
  checkForUpdates: "flag",
  editorWidth: ["centred", "left", "full"],
  gitSmartCommit: "flag",
  gitSuggestSmartCommit: "flag",
  gitPostCommitCommand: ["none", "push", "sync"],
  gitRememberPostCommitCommand: "flag",
  gitConfirmSync: "flag",
  gitRebaseWhenSync: "flag",
  gitUntrackedChanges: ["mixed", "separate", "hidden"],
  gitAutofetch: "flag",
  gitIgnoreLimitWarning: "flag",
  scmDefaultViewMode: ["list", "tree"],
  scmDefaultViewSortKey: ["name", "path", "status"],
  scmCompactFolders: "flag",
  gitInputValidation: "flag",
  gitInputValidationLength: "count",
  gitInputValidationSubjectLength: "count",
  gitUseEditorAsCommitInput: "flag",
  gitDecorationsEnabled: "flag",
  gitAlwaysShowStagedChangesResourceGroup: "flag",
  gitAllowForcePush: "flag",
  gitConfirmForcePush: "flag",
  gitEnableStatusBarSync: "flag",
  gitBlameStatusBarItemEnabled: "flag",
  gitBlameEditorDecorationEnabled: "flag",
};

export function fitsShape(shape: Shape, value: unknown): boolean {
  if (shape === "flag") return typeof value === "boolean";
  if (shape === "count") return typeof value === "number" && Number.isInteger(value) && value > 0;
  return typeof value === "string" && shape.includes(value);
}

// The stored record as an object; anything else reads as empty.
function storedRecord(storage: Storage | null): Record<string, unknown> {
  const value = readJson(storage, SETTINGS_KEY);
  return typeof value === "object" && value !== null && !Array.isArray(value) ? (value as Record<string, unknown>) : {};
}

export function settingsFrom(stored: Readonly<Record<string, unknown>>): FrontEndSettings {
  const merged: Record<string, unknown> = { ...DEFAULT_SETTINGS };
  for (const key of Object.keys(DEFAULT_SETTINGS) as (keyof FrontEndSettings)[]) {
    if (fitsShape(SETTING_SHAPES[key], stored[key])) merged[key] = stored[key];
  }
  return merged as unknown as FrontEndSettings;
}

export function readSettings(storage: Storage | null): FrontEndSettings {
  const settings = settingsFrom(storedRecord(storage));
  const theme = readText(storage, THEME_KEY);
  const paper = readText(storage, PAPER_MODE_KEY);
  return {
    ...settings,
    theme: theme === null ? settings.theme : themeNamed(theme),
    paperMode: paper === null ? settings.paperMode : paper === "true",
  };
}

// Writes the whole record with `change` applied (unknown stored keys kept);
// the theme and paper mode also under their own keys. The settings as now
// stored are returned.
export function writeSettings(storage: Storage | null, change: Partial<FrontEndSettings>): FrontEndSettings {
  const next = { ...readSettings(storage), ...change };
  writeText(storage, SETTINGS_KEY, JSON.stringify({ ...storedRecord(storage), ...next }));
  if (change.theme !== undefined) writeText(storage, THEME_KEY, next.theme);
  if (change.paperMode !== undefined) writeText(storage, PAPER_MODE_KEY, String(next.paperMode));
  return next;
}
