// The 16 emoji picked last, newest first, under "tarnwick.recentEmoji".
import { localStorageOrNull } from "../../../window/storage";

export const RECENT_EMOJI_KEY = "tarnwick.recentEmoji";
export const RECENT_EMOJI_COUNT = 16;

export function readRecentEmoji(storage: Storage | null = localStorageOrNull()): string[] {
  try {
    const value: unknown = JSON.parse(storage?.getItem(RECENT_EMOJI_KEY) ?? "[]");
    return Array.isArray(value) ? value.filter((e): e is string => typeof e === "string" && e !== "").slice(0, RECENT_EMOJI_COUNT) : [];
  } catch {
    return [];
  }
}

export function rememberEmoji(emoji: string, storage: Storage | null = localStorageOrNull()): string[] {
  const next = [emoji, ...readRecentEmoji(storage).filter((e) => e !== emoji)].slice(0, RECENT_EMOJI_COUNT);
  try {
    storage?.setItem(RECENT_EMOJI_KEY, JSON.stringify(next));
  } catch {
    // a refused storage keeps what it had
  }
  return next;
}
