// A note's creation time: from its front matter, else a recorded time from a
// good source, else the file's birth or modification time, else what was
// recorded, else now. A recorded time is replaced by a better-ranked choice,
// or by an equally ranked one with another time.
import { frontMatterTime } from "./frontMatter";
import type { CreationSource } from "./metadata";

const RANK: Record<CreationSource, number> = { frontMatter: 1, app: 2, birthTime: 3, modifiedTime: 4, firstSeen: 5 };

export interface CreationTime {
  readonly time: number;
  readonly source: CreationSource;
}

export interface CreationInputs {
  readonly frontMatterCreated: unknown;
  readonly recorded: { readonly time: number; readonly source?: CreationSource } | null;
  readonly birthTime?: number;
  readonly modifiedTime?: number;
  readonly now: number;
}

export function chooseCreationTime({ frontMatterCreated, recorded, birthTime, modifiedTime, now }: CreationInputs): CreationTime {
  const fromFrontMatter = frontMatterTime(frontMatterCreated);
  if (fromFrontMatter !== null) return { time: fromFrontMatter, source: "frontMatter" };
  if (recorded?.source !== undefined && RANK[recorded.source] <= RANK.birthTime && recorded.time > 0)
    return { time: recorded.time, source: recorded.source };
  const modifiedKnown = modifiedTime !== undefined && modifiedTime > 0;
  if (birthTime !== undefined && birthTime > 0 && (!modifiedKnown || birthTime <= (modifiedTime as number)))
    return { time: birthTime, source: "birthTime" };
  if (modifiedKnown) return { time: modifiedTime as number, source: "modifiedTime" };
  if (recorded !== null && recorded.time > 0) return { time: recorded.time, source: recorded.source ?? "firstSeen" };
  return { time: now, source: "firstSeen" };
}

export function replacesRecorded(chosen: CreationTime, recorded: CreationInputs["recorded"]): boolean {
  if (recorded === null) return true;
  const before = RANK[recorded.source ?? "firstSeen"];
  const after = RANK[chosen.source];
  return after < before || (after === before && chosen.time !== recorded.time);
}
