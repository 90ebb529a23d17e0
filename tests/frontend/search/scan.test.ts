// The index against a scan of every note: on a vault of random notes whose
// words, titles and folders share syllables, every query finds the same
// notes in the same order, with the same places and counts, as reading each
// note's words one by one.
import { words } from "@src/search/fold";
import { type Term, parseQuery } from "@src/search/query";
import { type HitPlace, SearchIndex } from "@src/search/searchIndex";
import { noteTitle } from "@src/workspace/noteOrder";

const SYLLABLES = ["ka", "lo", "mi", "sto", "ne", "über", "Çe"];

function vault(count: number): { path: string; text: string; modifiedAt: number }[] {
  let seed = 11;
  const random = () => (seed = (seed * 48271) % 2147483647) / 2147483647;
  const pick = <T,>(list: readonly T[]) => list[Math.floor(random() * list.length)];
  const word = () => pick(SYLLABLES) + (random() < 0.5 ? pick(SYLLABLES) : "");
  const phrase = (n: number) => Array.from({ length: n }, word).join(random() < 0.8 ? " " : ",\n");
  return Array.from({ length: count }, (_, i) => ({
    path: `${word()}/${phrase(1 + Math.floor(random() * 2))} ${i}.md`,
    text: phrase(5 + Math.floor(random() * 30)),
    modifiedAt: Math.floor(random() * 4),
  }));
}

// How often the term occurs in `list` (a text's words), runs not overlapping.
function occurrences(term: Term, list: readonly string[]): number {
  const n = term.words.length;
  const fits = (have: string, k: number) => (k === n - 1 && term.lastIsPrefix ? have.startsWith(term.words[k]) : have === term.words[k]);
  let count = 0;
  for (let i = 0; i + n <= list.length; ) {
    let k = 0;
    while (k < n && fits(list[i + k], k)) k++;
    if (k === n) {
      count++;
      i += n;
    } else i++;
  }
  return count;
}

function scan(notes: ReturnType<typeof vault>, query: string): string[] {
  const terms = parseQuery(query);
  const rows: { path: string; place: HitPlace; count: number; modifiedAt: number }[] = [];
  for (const note of notes) {
    const [text, path, title] = [words(note.text), words(note.path), words(noteTitle(note.path))];
    const holds = (list: string[]) => terms.every((term) => occurrences(term, list) > 0);
    if (!terms.every((term) => occurrences(term, text) + occurrences(term, path) > 0)) continue;
    const count = terms.reduce((sum, term) => sum + occurrences(term, text), 0);
    rows.push({ path: note.path, place: holds(title) ? "title" : holds(path) ? "path" : "text", count, modifiedAt: note.modifiedAt });
  }
  const rank = { title: 0, path: 1, text: 2 };
  rows.sort((a, b) => rank[a.place] - rank[b.place] || b.count - a.count || b.modifiedAt - a.modifiedAt || (a.path < b.path ? -1 : 1));
  return rows.map((r) => `${r.path}:${r.place}:${r.count}`);
}

describe("the index against a scan of every note", () => {
  const notes = vault(400);
  const index = new SearchIndex();
  for (const note of notes) index.set(note);
  // A change and a removal, so the index's renumbered slots are read too.
  index.set({ ...notes[3], text: "kalo mi sto", modifiedAt: 9 });
  notes[3] = { ...notes[3], text: "kalo mi sto", modifiedAt: 9 };
  index.remove(notes[7].path);
  notes.splice(7, 1);

  it.each([
    "k", "ka", "kalo", "ü", "über", "uberka", "ç", "ce", "s", "sto ne", "mi ka lo", "1", "ka 12",
    '"ka lo"', '"sto ne', '"mi" ka', '"über ka" mi', '"lo\nmi"', "lo,mi", "zzz", "kalo zzz",
  ])("%j", (query) => {
    const found = index.search(query);
    expect(found.hits.map((h) => `${h.path}:${h.place}:${h.count}`)).toEqual(scan(notes, query));
    expect(found.total).toBe(found.hits.length);
  });
});
