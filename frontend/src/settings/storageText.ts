// Reading and writing one local-storage text without ever throwing: a page
// without storage, or a storage that refuses, reads as absent and keeps what
// it had.
import { localStorageOrNull } from "../window/storage";

export { localStorageOrNull };

export function readText(storage: Storage | null, key: string): string | null {
  try {
    return storage?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

export function writeText(storage: Storage | null, key: string, value: string): void {
  try {
    storage?.setItem(key, value);
  } catch {
    // a full or refused storage keeps what it had
  }
}

// The JSON value under `key`; undefined when it is missing or not JSON.
export function readJson(storage: Storage | null, key: string): unknown {
  const text = readText(storage, key);
  if (text === null) return undefined;
  try {
    return JSON.parse(text) as unknown;
  } catch {
    return undefined;
  }
}
