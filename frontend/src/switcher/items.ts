// What the quick switcher lists. Its scope picks the candidates: "all" the
// vault's notes and attachments and the Reader's files, "vault" the notes,
// "folder" the notes and attachments in the selected folder and the folders
// under it, "opened" the notes open in tabs and the Reader's files. A typed
// text matches titles fuzzily first (best match first); the notes whose
// texts hold it follow, as the search field finds them. Without a text the
// scope's candidates come most recently changed first, the open tabs in
// their own order.
import { noteTitle } from "../workspace/noteOrder";
import { baseName, isAtOrUnder, parentOf } from "../vault/model/layout";
import type { SearchIndex } from "../search/searchIndex";
import type { Term } from "../search/query";
import { fuzzyMatch } from "./fuzzy";

export const SWITCHER_SCOPES = ["all", "vault", "folder", "opened"] as const;
export type SwitcherScope = (typeof SWITCHER_SCOPES)[number];

export interface SwitcherCandidate {
  readonly kind: "note" | "attachment" | "reader";
  readonly key: string; // a vault path, or the Reader file's id
  readonly title: string;
  readonly where: string; // the folder, or the Reader file's full path
  readonly modifiedAt: number; // 0 when unknown
}

export interface SwitcherItem extends SwitcherCandidate {
  readonly via: "title" | "text";
  readonly ranges: readonly (readonly [number, number])[]; // of the title
}

export interface SwitcherResult {
  readonly items: readonly SwitcherItem[];
  readonly terms: readonly Term[]; // of the text hits, for their snippets
}

export interface ReaderFile {
  readonly id: string;
  readonly title: string;
  readonly path: string;
}

// What the window has for the switcher to choose from.
export interface SwitcherSource {
  readonly notes: readonly { readonly path: string; readonly modifiedAt: number }[];
  readonly attachments: readonly { readonly path: string; readonly modifiedAt: number }[];
  readonly folder: string; // the selected folder, "" the vault's top folder
  readonly openTabs: readonly string[]; // the notes open in tabs, in tab order
  readonly readerFiles: readonly ReaderFile[];
}

const note = (n: { path: string; modifiedAt: number }): SwitcherCandidate => ({
  kind: "note",
  key: n.path,
  title: noteTitle(n.path),
  where: parentOf(n.path),
  modifiedAt: n.modifiedAt,
});
const attachment = (a: { path: string; modifiedAt: number }): SwitcherCandidate => ({
  kind: "attachment",
  key: a.path,
  title: baseName(a.path),
  where: parentOf(a.path),
  modifiedAt: a.modifiedAt,
});
const reader = (f: ReaderFile): SwitcherCandidate => ({ kind: "reader", key: f.id, title: f.title, where: f.path, modifiedAt: 0 });

export function scopeCandidates(scope: SwitcherScope, source: SwitcherSource): SwitcherCandidate[] {
  switch (scope) {
    case "all":
      return [...source.notes.map(note), ...source.attachments.map(attachment), ...source.readerFiles.map(reader)];
    case "vault":
      return source.notes.map(note);
    case "folder": {
      const inFolder = (p: { path: string }) => source.folder === "" || isAtOrUnder(p.path, source.folder);
      return [...source.notes.filter(inFolder).map(note), ...source.attachments.filter(inFolder).map(attachment)];
    }
    case "opened": {
      const times = new Map(source.notes.map((n) => [n.path, n.modifiedAt]));
      const tabs = [...new Set(source.openTabs)].map((path) => note({ path, modifiedAt: times.get(path) ?? 0 }));
      return [...tabs, ...source.readerFiles.map(reader)];
    }
  }
}

const byRecency = (a: SwitcherCandidate, b: SwitcherCandidate) => b.modifiedAt - a.modifiedAt;

export function switcherItems(
  query: string,
  scope: SwitcherScope,
  source: SwitcherSource,
  search: SearchIndex,
  limit: number,
): SwitcherResult {
  const candidates = scopeCandidates(scope, source);
  if (query.trim() === "") {
    const listed = scope === "opened" ? candidates : [...candidates].sort(byRecency);
    return { items: listed.slice(0, limit).map((c) => ({ ...c, via: "title", ranges: [] })), terms: [] };
  }
  const byTitle: { item: SwitcherItem; score: number }[] = [];
  for (const candidate of candidates) {
    const match = fuzzyMatch(query, candidate.title);
    if (match !== null) byTitle.push({ item: { ...candidate, via: "title", ranges: match.ranges }, score: match.score });
  }
  byTitle.sort((a, b) => b.score - a.score || byRecency(a.item, b.item) || (a.item.title < b.item.title ? -1 : 1));
  const items: SwitcherItem[] = byTitle.slice(0, limit).map((m) => m.item);
  const listed = new Set(items.filter((i) => i.kind === "note").map((i) => i.key));
  const notes = new Map(candidates.filter((c) => c.kind === "note").map((c) => [c.key, c]));
  const found = search.search(query, { limit: limit + listed.size, within: (path) => notes.has(path) && !listed.has(path) });
  for (const hit of found.hits) {
    if (items.length >= limit) break;
    items.push({ ...(notes.get(hit.path) as SwitcherCandidate), via: "text", ranges: [] });
  }
  return { items, terms: found.terms };
}
