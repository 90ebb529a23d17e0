// The note list's order: pinned notes first, then the chosen order; titles
// compare by the language's collation with numbers as numbers ("Note 2"
// before "Note 10"). A note without a known time goes after those with one,
// whichever way times run; ties fall back to the title, then the path.
import { comparePaths } from "../vault/model/layout";
import type { NoteOrder } from "./settings";

export interface ListedNote {
  readonly path: string;
  readonly title: string;
  readonly createdAt: number; // 0 when unknown
  readonly modifiedAt: number; // 0 when unknown
  readonly pinned: boolean;
  readonly favorite: boolean;
}

export function titleCollator(language: string): Intl.Collator {
  return new Intl.Collator(language, { numeric: true, sensitivity: "base" });
}

function byTime(a: number, b: number, newestFirst: boolean): number {
  const aKnown = a > 0;
  const bKnown = b > 0;
  if (aKnown !== bKnown) return aKnown ? -1 : 1;
  return newestFirst ? b - a : a - b;
}

export function sortNotes(notes: readonly ListedNote[], order: NoteOrder, collator: Intl.Collator): ListedNote[] {
  const byTitle = (a: ListedNote, b: ListedNote) => collator.compare(a.title, b.title) || comparePaths(a.path, b.path);
  const chosen: Record<NoteOrder, (a: ListedNote, b: ListedNote) => number> = {
    modifiedNewest: (a, b) => byTime(a.modifiedAt, b.modifiedAt, true),
    modifiedOldest: (a, b) => byTime(a.modifiedAt, b.modifiedAt, false),
    createdNewest: (a, b) => byTime(a.createdAt, b.createdAt, true),
    createdOldest: (a, b) => byTime(a.createdAt, b.createdAt, false),
    titleAscending: () => 0,
    titleDescending: (a, b) => -byTitle(a, b),
  };
  const compare = chosen[order];
  return [...notes].sort((a, b) => Number(b.pinned) - Number(a.pinned) || compare(a, b) || byTitle(a, b));
}

// A note's title: its file name without a note extension.
export function noteTitle(path: string): string {
  const name = path.slice(path.lastIndexOf("/") + 1);
  return name.replace(/\.(md|markdown|txt)$/i, "");
}
