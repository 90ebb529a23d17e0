// The settings the workspace reads from "tarnwick.settings" (merged over
// their defaults, anything of the wrong shape read as its default) and the
// note list's order under "tarnwick.vaultSort". A change rewrites the whole
// record, keeping the keys this page does not read.
import { localStorageOrNull } from "../window/storage";

export const SETTINGS_KEY = "tarnwick.settings";
export const VAULT_SORT_KEY = "tarnwick.vaultSort";

export const NOTE_ORDERS = [
  "modifiedNewest",
  "modifiedOldest",
  "createdNewest",
  "createdOldest",
  "titleAscending",
  "titleDescending",
] as const;
export type NoteOrder = (typeof NOTE_ORDERS)[number];

export interface WorkspaceSettings {
  readonly editorStyle: "normal" | "markdown";
  readonly previewTabs: boolean;
  readonly confirmTrash: boolean;
  readonly editorWidth: "centred" | "left" | "full";
}

export const DEFAULT_WORKSPACE_SETTINGS: WorkspaceSettings = {
  editorStyle: "normal",
  previewTabs: true,
  confirmTrash: true,
  editorWidth: "centred",
};

function storedRecord(storage: Storage | null): Record<string, unknown> {
  try {
    const value: unknown = JSON.parse(storage?.getItem(SETTINGS_KEY) ?? "null");
    return typeof value === "object" && value !== null && !Array.isArray(value) ? (value as Record<string, unknown>) : {};
  } catch {
    return {};
  }
}

function oneOf<T extends string>(value: unknown, allowed: readonly T[], fallback: T): T {
  return allowed.includes(value as T) ? (value as T) : fallback;
}

export function readWorkspaceSettings(storage: Storage | null = localStorageOrNull()): WorkspaceSettings {
  const stored = storedRecord(storage);
  const d = DEFAULT_WORKSPACE_SETTINGS;
  return {
    editorStyle: oneOf(stored.editorStyle, ["normal", "markdown"], d.editorStyle),
    previewTabs: typeof stored.previewTabs === "boolean" ? stored.previewTabs : d.previewTabs,
    confirmTrash: typeof stored.confirmTrash === "boolean" ? stored.confirmTrash : d.confirmTrash,
    editorWidth: oneOf(stored.editorWidth, ["centred", "left", "full"], d.editorWidth),
  };
}

export function writeWorkspaceSetting<K extends keyof WorkspaceSettings>(
  key: K,
  value: WorkspaceSettings[K],
  storage: Storage | null = localStorageOrNull(),
): void {
  try {
    storage?.setItem(SETTINGS_KEY, JSON.stringify({ ...storedRecord(storage), [key]: value }));
  } catch {
    // a refused storage keeps what it had
  }
}

export function readNoteOrder(storage: Storage | null = localStorageOrNull()): NoteOrder {
  let stored: string | null = null;
  try {
    stored = storage?.getItem(VAULT_SORT_KEY) ?? null;
  } catch {
    stored = null;
  }
  return oneOf(stored, NOTE_ORDERS, "titleAscending");
}

export function writeNoteOrder(order: NoteOrder, storage: Storage | null = localStorageOrNull()): void {
  try {
    storage?.setItem(VAULT_SORT_KEY, order);
  } catch {
    // as above
  }
}
