// The Git and change-list settings of the settings record (see ../settings)
// that source control reads, and the per-vault choices it keeps in local storage: the
// change list's layout, the commit messages, the history graph's fold and
// reference filter, and the diff layout.
import { changeSettings } from "../settings/live";
import { DEFAULT_SETTINGS, type FrontEndSettings, type SortKey, type ViewMode, readSettings } from "../settings/record";
import { localStorageOrNull } from "../window/storage";

export const DIFF_MODE_KEY = "tarnwick.diffMode";

export type { PostCommitCommand, SortKey, UntrackedChanges, ViewMode } from "../settings/record";

export type ScmSettings = Pick<
  FrontEndSettings,
  | "gitSmartCommit"
  | "gitSuggestSmartCommit"
  | "gitUntrackedChanges"
  | "gitIgnoreLimitWarning"
  | "scmDefaultViewMode"
  | "scmDefaultViewSortKey"
  | "scmCompactFolders"
  | "gitInputValidation"
  | "gitInputValidationLength"
  | "gitInputValidationSubjectLength"
  | "gitUseEditorAsCommitInput"
  | "gitDecorationsEnabled"
  | "gitAlwaysShowStagedChangesResourceGroup"
  | "gitBlameStatusBarItemEnabled"
  | "gitBlameEditorDecorationEnabled"
  | "gitPostCommitCommand"
  | "gitRememberPostCommitCommand"
  | "gitConfirmSync"
  | "gitRebaseWhenSync"
  | "gitAutofetch"
  | "gitAllowForcePush"
  | "gitConfirmForcePush"
  | "gitEnableStatusBarSync"
>;

export const DEFAULT_SCM_SETTINGS: ScmSettings = DEFAULT_SETTINGS;

function parsed(text: string | null): unknown {
  try {
    return JSON.parse(text ?? "null");
  } catch {
    return null;
  }
}

function read(storage: Storage | null, key: string): string | null {
  try {
    return storage?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

function write(storage: Storage | null, key: string, value: string): void {
  try {
    storage?.setItem(key, value);
  } catch {
    // a full or refused storage keeps what it had
  }
}

function oneOf<T extends string>(value: unknown, allowed: readonly T[], fallback: T): T {
  return allowed.includes(value as T) ? (value as T) : fallback;
}

export function readScmSettings(storage: Storage | null = localStorageOrNull()): ScmSettings {
  return readSettings(storage);
}

// One setting changed; the record is rewritten whole, keeping every key.
export function writeScmSetting<K extends keyof ScmSettings>(key: K, value: ScmSettings[K]): void {
  changeSettings({ [key]: value });
}

// The change list's layout for a vault; missing or wrong parts fall back to
// the settings.
export interface ChangeListView {
  readonly mode: ViewMode;
  readonly sort: SortKey;
}

export function readChangeListView(vault: string, storage: Storage | null = localStorageOrNull()): ChangeListView {
  const settings = readScmSettings(storage);
  const stored = parsed(read(storage, `tarnwick.scmView:${vault}`));
  const value = typeof stored === "object" && stored !== null ? (stored as Record<string, unknown>) : {};
  return {
    mode: oneOf(value.mode, ["list", "tree"], settings.scmDefaultViewMode),
    sort: oneOf(value.sort, ["name", "path", "status"], settings.scmDefaultViewSortKey),
  };
}

export function writeChangeListView(vault: string, view: ChangeListView, storage: Storage | null = localStorageOrNull()): void {
  write(storage, `tarnwick.scmView:${vault}`, JSON.stringify({ mode: view.mode, sort: view.sort }));
}

const COMMIT_HISTORY_SIZE = 100;

export function readCommitHistory(vault: string, storage: Storage | null = localStorageOrNull()): string[] {
  const stored = parsed(read(storage, `tarnwick.commitHistory:${vault}`));
  return Array.isArray(stored) ? stored.filter((m): m is string => typeof m === "string" && m.trim() !== "") : [];
}

// A message that went into a commit: first in the vault's list, once, at
// most the 100 newest kept.
export function rememberCommitMessage(vault: string, message: string, storage: Storage | null = localStorageOrNull()): void {
  if (message.trim() === "") return;
  const list = [message, ...readCommitHistory(vault, storage).filter((m) => m !== message)].slice(0, COMMIT_HISTORY_SIZE);
  write(storage, `tarnwick.commitHistory:${vault}`, JSON.stringify(list));
}

export function readGraphFolded(vault: string, storage: Storage | null = localStorageOrNull()): boolean {
  return read(storage, `tarnwick.scmGraph:${vault}`) === "collapsed";
}

export function writeGraphFolded(vault: string, folded: boolean, storage: Storage | null = localStorageOrNull()): void {
  write(storage, `tarnwick.scmGraph:${vault}`, folded ? "collapsed" : "expanded");
}

export type RefFilter = "auto" | "all" | readonly string[];

export function readRefFilter(vault: string, storage: Storage | null = localStorageOrNull()): RefFilter {
  const stored = parsed(read(storage, `tarnwick.scmGraphRefs:${vault}`));
  if (stored === "auto" || stored === "all") return stored;
  if (Array.isArray(stored) && stored.every((r) => typeof r === "string")) return stored as string[];
  return "auto";
}

export function writeRefFilter(vault: string, filter: RefFilter, storage: Storage | null = localStorageOrNull()): void {
  write(storage, `tarnwick.scmGraphRefs:${vault}`, JSON.stringify(filter));
}

export type DiffMode = "inline" | "split";

export function readDiffMode(storage: Storage | null = localStorageOrNull()): DiffMode {
  return read(storage, DIFF_MODE_KEY) === "inline" ? "inline" : "split";
}

export function writeDiffMode(mode: DiffMode, storage: Storage | null = localStorageOrNull()): void {
  write(storage, DIFF_MODE_KEY, mode);
}

// The action after a commit remembered for a vault ("push" or "sync"), read
// only while the setting asks for it.
export function readPostCommitCommand(vault: string, storage: Storage | null = localStorageOrNull()): "push" | "sync" | null {
  const stored = read(storage, `tarnwick.postCommitCommand:${vault}`);
  return stored === "push" || stored === "sync" ? stored : null;
}

export function writePostCommitCommand(vault: string, command: "push" | "sync", storage: Storage | null = localStorageOrNull()): void {
  write(storage, `tarnwick.postCommitCommand:${vault}`, command);
}

// Whether a branch without upstream is published without asking.
export function publishesWithoutAsking(storage: Storage | null = localStorageOrNull()): boolean {
  return read(storage, "tarnwick.confirmBranchPublish") === "never";
}

export function neverAskBeforePublishing(storage: Storage | null = localStorageOrNull()): void {
  write(storage, "tarnwick.confirmBranchPublish", "never");
}

// Whether the periodic-fetch question was answered.
export function autofetchAsked(storage: Storage | null = localStorageOrNull()): boolean {
  return read(storage, "tarnwick.autofetchAsked") !== null;
}

export function markAutofetchAsked(storage: Storage | null = localStorageOrNull()): void {
  write(storage, "tarnwick.autofetchAsked", "1");
}
