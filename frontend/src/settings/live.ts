// This window's copy of the settings: read from local storage once, and
// replaced by every change made here, which rewrites the stored record
// whole. Views that show a setting follow this store.
import { Store } from "../window/store";
import { type FrontEndSettings, readSettings, writeSettings } from "./record";
import { localStorageOrNull } from "./storageText";

let store: Store<FrontEndSettings> | null = null;

export function settingsStore(): Store<FrontEndSettings> {
  store ??= new Store(readSettings(localStorageOrNull()));
  return store;
}

export function currentSettings(): FrontEndSettings {
  return settingsStore().get();
}

export function changeSettings(change: Partial<FrontEndSettings>): FrontEndSettings {
  const next = writeSettings(localStorageOrNull(), change);
  settingsStore().set(next);
  return next;
}

// Reads the stored settings again (a test's fresh start).
export function reloadSettings(): FrontEndSettings {
  const next = readSettings(localStorageOrNull());
  settingsStore().set(next);
  return next;
}
