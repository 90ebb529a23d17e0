// How "Both" lays out the editor groups and the Reader: side by side
// ("horizontal", the default) or stacked ("vertical"), under
// "tarnwick.splitOrientation"; anything but "vertical" reads as horizontal.
import { localStorageOrNull } from "../window/storage";

export const SPLIT_ORIENTATION_KEY = "tarnwick.splitOrientation";
export type SplitOrientation = "horizontal" | "vertical";

export function readSplitOrientation(storage: Storage | null = localStorageOrNull()): SplitOrientation {
  try {
    return storage?.getItem(SPLIT_ORIENTATION_KEY) === "vertical" ? "vertical" : "horizontal";
  } catch {
    return "horizontal";
  }
}

export function writeSplitOrientation(orientation: SplitOrientation, storage: Storage | null = localStorageOrNull()): void {
  try {
    storage?.setItem(SPLIT_ORIENTATION_KEY, orientation);
  } catch {
    // a refused storage keeps what it had
  }
}
