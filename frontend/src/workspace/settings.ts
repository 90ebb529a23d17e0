// The settings the workspace reads from the settings record (see
// ../settings) and the note list's order under "tarnwick.vaultSort".
import { changeSettings } from "../settings/live";
import { type FrontEndSettings, readSettings } from "../settings/record";
import { localStorageOrNull, readText, writeText } from "../settings/storageText";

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

export type WorkspaceSettings = Pick<FrontEndSettings, "editorStyle" | "previewTabs" | "confirmTrash" | "editorWidth">;

export function readWorkspaceSettings(storage: Storage | null = localStorageOrNull()): WorkspaceSettings {
  const { editorStyle, previewTabs, confirmTrash, editorWidth } = readSettings(storage);
  return { editorStyle, previewTabs, confirmTrash, editorWidth };
}

export function writeWorkspaceSetting<K extends keyof WorkspaceSettings>(key: K, value: WorkspaceSettings[K]): void {
  changeSettings({ [key]: value });
}

export function readNoteOrder(storage: Storage | null = localStorageOrNull()): NoteOrder {
  const stored = readText(storage, VAULT_SORT_KEY);
  return NOTE_ORDERS.includes(stored as NoteOrder) ? (stored as NoteOrder) : "titleAscending";
}

export function writeNoteOrder(order: NoteOrder, storage: Storage | null = localStorageOrNull()): void {
  writeText(storage, VAULT_SORT_KEY, order);
}
