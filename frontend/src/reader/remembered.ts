// The Reader's remembered files under "tarnwick.openedSources":
// {"files": [{"id", "title", "path"}]}, by their opened-file ids. Anything of
// another shape reads as no file.
import { localStorageOrNull } from "../window/storage";

export const OPENED_SOURCES_KEY = "tarnwick.openedSources";

export interface RememberedSource {
  readonly id: string;
  readonly title: string;
  readonly path: string;
}

export function readOpenedSources(storage: Storage | null = localStorageOrNull()): RememberedSource[] {
  try {
    const value: unknown = JSON.parse(storage?.getItem(OPENED_SOURCES_KEY) ?? "null");
    const files = (value as { files?: unknown } | null)?.files;
    if (!Array.isArray(files)) return [];
    return files.flatMap((file: unknown) => {
      const { id, title, path } = (file ?? {}) as Record<string, unknown>;
      return typeof id === "string" && id !== "" && typeof title === "string" && typeof path === "string" ? [{ id, title, path }] : [];
    });
  } catch {
    return [];
  }
}

export function writeOpenedSources(files: readonly RememberedSource[], storage: Storage | null = localStorageOrNull()): void {
  try {
    storage?.setItem(OPENED_SOURCES_KEY, JSON.stringify({ files: files.map(({ id, title, path }) => ({ id, title, path })) }));
  } catch {
    // a refused storage keeps what it had
  }
}
