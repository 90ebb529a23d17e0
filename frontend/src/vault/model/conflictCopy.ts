// A note's conflict copy, beside it: "Name (conflict 2024-05-01 093000).md"
// with the current UTC date and time, at a free name.
import type { FsApi } from "./fsApi";
import { baseName, parentOf } from "./layout";
import { freePath } from "./uniqueName";
import { createNote } from "./create";

const two = (n: number) => String(n).padStart(2, "0");

export function conflictCopyName(notePath: string, now: number): string {
  const d = new Date(now);
  const mark = ` (conflict ${d.getUTCFullYear()}-${two(d.getUTCMonth() + 1)}-${two(d.getUTCDate())} ${two(d.getUTCHours())}${two(d.getUTCMinutes())}${two(d.getUTCSeconds())})`;
  const name = baseName(notePath);
  const dot = name.lastIndexOf(".");
  return dot <= 0 ? name + mark : name.slice(0, dot) + mark + name.slice(dot);
}

export async function createConflictCopy(fs: FsApi, notePath: string, text: string, now = Date.now()): Promise<string> {
  const path = await freePath(fs, parentOf(notePath), conflictCopyName(notePath, now));
  await createNote(fs, path, text, now);
  return path;
}
