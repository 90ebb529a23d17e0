// What the quick switcher keeps in local storage: its scope under
// "Tarnwick.QuickSearch.Scope" (anything but a known scope reads as
// "vault"); and the Reader's remembered files it lists, read from
// "tarnwick.openedSources" ({"files": [{"id", "title", "path"}]}), entries
// of the wrong shape left out.
import { localStorageOrNull } from "../window/storage";
import { type ReaderFile, SWITCHER_SCOPES, type SwitcherScope } from "./items";

export const SCOPE_KEY = "Tarnwick.QuickSearch.Scope";
export const OPENED_SOURCES_KEY = "tarnwick.openedSources";

function read(storage: Storage | null, key: string): string | null {
  try {
    return storage?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

export function readScope(storage: Storage | null = localStorageOrNull()): SwitcherScope {
  const stored = read(storage, SCOPE_KEY);
  return SWITCHER_SCOPES.includes(stored as SwitcherScope) ? (stored as SwitcherScope) : "vault";
}

export function writeScope(scope: SwitcherScope, storage: Storage | null = localStorageOrNull()): void {
  try {
    storage?.setItem(SCOPE_KEY, scope);
  } catch {
    // a refused storage keeps what it had
  }
}

const isText = (value: unknown): value is string => typeof value === "string";

export function readReaderFiles(storage: Storage | null = localStorageOrNull()): ReaderFile[] {
  let value: unknown;
  try {
    value = JSON.parse(read(storage, OPENED_SOURCES_KEY) ?? "null");
  } catch {
    return [];
  }
  const files = typeof value === "object" && value !== null ? (value as { files?: unknown }).files : undefined;
  if (!Array.isArray(files)) return [];
  return files.flatMap((file: unknown) => {
    const f = (typeof file === "object" && file !== null ? file : {}) as Record<string, unknown>;
    return isText(f.id) && isText(f.title) && isText(f.path) ? [{ id: f.id, title: f.title, path: f.path }] : [];
  });
}
