// What an open of the vault takes over from the open before it instead of
// reading it again: a file whose listing entry (size, modification and birth
// time) is what it was when that open read it. A file whose modification time
// was within RACY_MS of that read is read again: a change in the same tick of
// the file system's clock (some keep whole seconds, some two) leaves the time
// as it was. Only what was read whole is kept; a failed read is tried again.
import type { EntryStat } from "./fsApi";

export const RACY_MS = 2000;

// One file as an open read it, with what was made of its text.
export interface FileRead<T> {
  readonly stat: EntryStat;
  readonly readAt: number; // the clock (milliseconds) when its read began
  readonly value: T;
}

export type FileReads<T> = ReadonlyMap<string, FileRead<T>>;

export function unchangedSince<T>(stat: EntryStat, before: FileRead<T> | undefined): before is FileRead<T> {
  return (
    before !== undefined &&
    stat.kind === "file" &&
    before.stat.kind === "file" &&
    stat.size === before.stat.size &&
    stat.modifiedAt === before.stat.modifiedAt &&
    stat.createdAt === before.stat.createdAt &&
    stat.modifiedAt < before.readAt - RACY_MS
  );
}

// The files of `stats` that must be read (in their order), and those taken
// over from `before`; a file `mustRead` names is read in any case.
export function splitReads<T>(
  stats: readonly EntryStat[],
  before: FileReads<T> | null,
  mustRead: (path: string) => boolean = () => false,
): { read: EntryStat[]; kept: Map<string, FileRead<T>> } {
  const read: EntryStat[] = [];
  const kept = new Map<string, FileRead<T>>();
  for (const stat of stats) {
    const earlier = before?.get(stat.path);
    if (unchangedSince(stat, earlier) && !mustRead(stat.path)) kept.set(stat.path, { ...earlier, stat });
    else read.push(stat);
  }
  return { read, kept };
}
