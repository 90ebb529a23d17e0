// The 10 most recently run commands, newest first, under
// "tarnwick.recentCommands"; ids that no command has are dropped on reading.
import { isCommandId, type CommandId } from "./definitions";

export const RECENT_COMMANDS_KEY = "tarnwick.recentCommands";
export const RECENT_LIMIT = 10;

export function readRecent(storage: Storage | null): CommandId[] {
  try {
    const value: unknown = JSON.parse(storage?.getItem(RECENT_COMMANDS_KEY) ?? "[]");
    return Array.isArray(value) ? [...new Set(value.filter(isCommandId))].slice(0, RECENT_LIMIT) : [];
  } catch {
    return [];
  }
}

export function rememberRun(storage: Storage | null, id: CommandId): CommandId[] {
  const recent = [id, ...readRecent(storage).filter((known) => known !== id)].slice(0, RECENT_LIMIT);
  try {
    storage?.setItem(RECENT_COMMANDS_KEY, JSON.stringify(recent));
  } catch {
    // a full or refused storage keeps the old list
  }
  return recent;
}
