// The page's own search over the notes' texts: an index of folded words
// (texts and the notes' paths), queried for words and phrases that must all
// match. Notes whose title holds every term come first, then those whose path
// does, then those that match in their texts; then by how often the terms
// occur in the text, then the most recently changed first.
import { noteTitle } from "../workspace/noteOrder";
import { scanWordUnits, words } from "./fold";
import { type Field, Vocabulary } from "./postings";
import { type Term, matchesWords, parseQuery } from "./query";

export interface IndexedNote {
  readonly path: string;
  readonly text: string;
  readonly modifiedAt: number; // 0 when unknown
}

interface Entry extends IndexedNote {
  readonly title: string;
  readonly wordIds: Int32Array; // the text's words in order
  readonly titleWords: readonly string[];
  readonly pathWords: readonly string[];
}

export type HitPlace = "title" | "path" | "text";
const PLACE_RANK: Record<HitPlace, number> = { title: 0, path: 1, text: 2 };
const PLACES: readonly HitPlace[] = ["title", "path", "text"];

export interface SearchHit {
  readonly path: string;
  readonly title: string;
  readonly place: HitPlace;
  readonly count: number; // occurrences of the terms in the text
  readonly modifiedAt: number;
}

export interface SearchResult {
  readonly terms: readonly Term[];
  readonly total: number;
  readonly hits: readonly SearchHit[]; // the best `limit` of them
}

export interface SearchOptions {
  readonly limit?: number;
  // Only notes for which this holds.
  readonly within?: (path: string) => boolean;
}

const NO_RESULT: SearchResult = { terms: [], total: 0, hits: [] };
const TEXT: Field = 0;
const PATH: Field = 1;
const TITLE: Field = 2;

export class SearchIndex {
  private entries: (Entry | null)[] = [];
  private readonly slotOf = new Map<string, number>();
  private readonly vocabulary = new Vocabulary();
  private unused = 0;
  // Where a text's word ids are gathered before they are kept.
  private scratch = new Int32Array(4096);
  private masks: { readonly terms: readonly Term[]; readonly size: number; readonly masks: Uint8Array[][] } | null = null;

  get size(): number {
    return this.slotOf.size;
  }

  has(path: string): boolean {
    return this.slotOf.has(path);
  }

  paths(): IterableIterator<string> {
    return this.slotOf.keys();
  }

  // What the index holds for a note: its text and time.
  note(path: string): IndexedNote | undefined {
    const slot = this.slotOf.get(path);
    return slot === undefined ? undefined : (this.entries[slot] ?? undefined);
  }

  // Adds the note, or replaces what the index has for it.
  set(note: IndexedNote): void {
    const slot = this.slotOf.get(note.path);
    const current = slot === undefined ? null : this.entries[slot];
    if (current != null && current.text === note.text) {
      if (current.modifiedAt !== note.modifiedAt) this.entries[slot as number] = { ...current, modifiedAt: note.modifiedAt };
      return;
    }
    this.remove(note.path);
    const ids = this.wordIdsOf(note.text);
    const title = noteTitle(note.path);
    const pathWords = words(note.path);
    const entry: Entry = { path: note.path, text: note.text, modifiedAt: note.modifiedAt, title, wordIds: ids, titleWords: words(title), pathWords };
    const next = this.entries.length;
    this.entries.push(entry);
    this.slotOf.set(note.path, next);
    this.vocabulary.add(TEXT, next, entry.wordIds);
    this.vocabulary.add(PATH, next, pathWords.map((w) => this.vocabulary.idOf(w)));
    this.vocabulary.add(TITLE, next, entry.titleWords.map((w) => this.vocabulary.idOf(w)));
  }

  // The ids of the text's words in order, new words given new ids.
  private wordIdsOf(text: string): Int32Array {
    let ids = this.scratch;
    let count = 0;
    const vocabulary = this.vocabulary;
    scanWordUnits(text, (units, length) => {
      if (count === ids.length) {
        const grown = new Int32Array(ids.length * 2);
        grown.set(ids);
        ids = this.scratch = grown;
      }
      ids[count++] = vocabulary.idOfUnits(units, length);
    });
    return ids.slice(0, count);
  }

  remove(path: string): void {
    const slot = this.slotOf.get(path);
    if (slot === undefined) return;
    this.entries[slot] = null;
    this.slotOf.delete(path);
    this.unused++;
    if (this.unused > Math.max(256, this.slotOf.size / 2)) this.compact();
  }

  private compact(): void {
    const renumbered = new Int32Array(this.entries.length).fill(-1);
    const kept: Entry[] = [];
    this.entries.forEach((entry, slot) => {
      if (entry === null) return;
      renumbered[slot] = kept.length;
      this.slotOf.set(entry.path, kept.length);
      kept.push(entry);
    });
    this.vocabulary.compact((slot) => renumbered[slot]);
    this.entries = kept;
    this.unused = 0;
  }

  search(query: string, options: SearchOptions = {}): SearchResult {
    const terms = parseQuery(query);
    if (terms.length === 0) return NO_RESULT;
    const marks = marksFor(this.entries.length);
    terms.forEach((term, j) => this.matchTerm(term, j, marks));
    const { matched, inPath, inTitle, counts } = marks;
    const all = terms.length;
    const found: number[] = [];
    const rank = new Uint8Array(this.entries.length);
    for (let slot = 0; slot < matched.length; slot++) {
      if (matched[slot] !== all) continue;
      const entry = this.entries[slot];
      if (entry === null) continue;
      if (options.within !== undefined && !options.within(entry.path)) continue;
      rank[slot] = inTitle[slot] === all ? PLACE_RANK.title : inPath[slot] === all ? PLACE_RANK.path : PLACE_RANK.text;
      found.push(slot);
    }
    const before = (a: number, b: number) => {
      const order = rank[a] - rank[b] || counts[b] - counts[a];
      if (order !== 0) return order;
      const x = this.entries[a] as Entry;
      const y = this.entries[b] as Entry;
      return y.modifiedAt - x.modifiedAt || (x.path < y.path ? -1 : x.path > y.path ? 1 : 0);
    };
    const best = options.limit === undefined ? found.sort(before) : bestOf(found, options.limit, before);
    const hits = best.map((slot): SearchHit => {
      const entry = this.entries[slot] as Entry;
      return { path: entry.path, title: entry.title, place: PLACES[rank[slot]], count: counts[slot], modifiedAt: entry.modifiedAt };
    });
    return { terms, total: found.length, hits };
  }

  // Where the terms first occur in a note's text: the number of the word
  // the first occurrence begins at, or -1.
  firstOccurrence(path: string, terms: readonly Term[]): number {
    const slot = this.slotOf.get(path);
    const entry = slot === undefined ? null : this.entries[slot];
    if (entry == null || terms.length === 0) return -1;
    const masks = this.masksOf(terms);
    const ids = entry.wordIds;
    for (let i = 0; i < ids.length; i++)
      for (const mask of masks) {
        let k = 0;
        while (k < mask.length && i + k < ids.length && mask[k][ids[i + k]] === 1) k++;
        if (k === mask.length) return i;
      }
    return -1;
  }

  // Per term, per word of it, a mask over the word ids that word matches;
  // kept for the terms of the last query while no word was added.
  private masksOf(terms: readonly Term[]): Uint8Array[][] {
    const kept = this.masks;
    if (kept !== null && kept.terms === terms && kept.size === this.vocabulary.size) return kept.masks;
    const masks = terms.map((term) => {
      const last = term.words.length - 1;
      return term.words.map((word, k) => {
        const mask = new Uint8Array(this.vocabulary.size);
        for (const id of this.vocabulary.find(word, k === last && term.lastIsPrefix)) mask[id] = 1;
        return mask;
      });
    });
    this.masks = { terms, size: this.vocabulary.size, masks };
    return masks;
  }

  // Readies the word order that prefixes are looked up in, which would
  // otherwise wait for the first query after many notes came in.
  prepare(): void {
    this.vocabulary.find("", true);
  }

  // Marks the slots that match term `j`, having matched every term before
  // it, and adds the term's occurrences in their texts.
  private matchTerm(term: Term, j: number, marks: Marks): void {
    const last = term.words.length - 1;
    const idsOf = term.words.map((word, k) => this.vocabulary.find(word, k === last && term.lastIsPrefix));
    const { matched, inPath, inTitle, counts } = marks;
    const next = j + 1;
    if (last === 0) {
      for (const id of idsOf[0]) {
        const list = this.vocabulary.list(TEXT, id);
        for (let i = 0; i < list.length; i += 2) {
          const slot = list[i];
          if (matched[slot] < j) continue;
          matched[slot] = next;
          counts[slot] += list[i + 1];
        }
      }
      for (const id of idsOf[0]) {
        const list = this.vocabulary.list(PATH, id);
        for (let i = 0; i < list.length; i += 2) {
          const slot = list[i];
          if (matched[slot] >= j) matched[slot] = next;
          if (inPath[slot] === j) inPath[slot] = next;
        }
      }
      for (const id of idsOf[0]) {
        const list = this.vocabulary.list(TITLE, id);
        for (let i = 0; i < list.length; i += 2) if (inTitle[list[i]] === j) inTitle[list[i]] = next;
      }
      return;
    }
    // A phrase: the notes that hold its rarest word, each read for the
    // phrase itself.
    const sizes = idsOf.map((ids) => ids.reduce((sum, id) => sum + this.vocabulary.list(TEXT, id).length + this.vocabulary.list(PATH, id).length, 0));
    const rarest = sizes.indexOf(Math.min(...sizes));
    const masks = idsOf.map((ids) => {
      const mask = new Uint8Array(this.vocabulary.size);
      for (const id of ids) mask[id] = 1;
      return mask;
    });
    const candidates = new Set<number>();
    for (const id of idsOf[rarest])
      for (const field of [TEXT, PATH]) {
        const list = this.vocabulary.list(field, id);
        for (let i = 0; i < list.length; i += 2) if (matched[list[i]] === j) candidates.add(list[i]);
      }
    for (const slot of candidates) {
      const entry = this.entries[slot];
      if (entry === null) continue;
      const occurrences = phraseCount(entry.wordIds, masks);
      const pathHolds = matchesWords(term, entry.pathWords);
      if (occurrences === 0 && !pathHolds) continue;
      matched[slot] = next;
      counts[slot] += occurrences;
      if (pathHolds && inPath[slot] === j) inPath[slot] = next;
      if (inTitle[slot] === j && matchesWords(term, entry.titleWords)) inTitle[slot] = next;
    }
  }
}

// What a query found so far, per slot: how many of its terms matched in the
// text or the path, in the path and in the title (each counting on only
// while every term before matched there too), and how often the terms occur
// in the text.
interface Marks {
  readonly matched: Uint8Array;
  readonly inPath: Uint8Array;
  readonly inTitle: Uint8Array;
  readonly counts: Float64Array;
}

const marksFor = (slots: number): Marks => ({
  matched: new Uint8Array(slots),
  inPath: new Uint8Array(slots),
  inTitle: new Uint8Array(slots),
  counts: new Float64Array(slots),
});

// How often words marked in `masks` (one mask over the word ids per place)
// follow one another in `ids`, without overlaps.
function phraseCount(ids: Int32Array, masks: readonly Uint8Array[]): number {
  const n = masks.length;
  let count = 0;
  for (let i = 0; i + n <= ids.length; ) {
    let k = 0;
    while (k < n && masks[k][ids[i + k]] === 1) k++;
    if (k === n) {
      count++;
      i += n;
    } else i++;
  }
  return count;
}

// The first `limit` of `items` in the order of `before`, through a heap
// that holds the best ones seen so far (its top the worst of them).
function bestOf(items: readonly number[], limit: number, before: (a: number, b: number) => number): number[] {
  const heap: number[] = [];
  const worse = (i: number, j: number) => before(heap[i], heap[j]) > 0;
  const swap = (i: number, j: number) => ([heap[i], heap[j]] = [heap[j], heap[i]]);
  const down = (from: number) => {
    for (let i = from; ; ) {
      const l = 2 * i + 1;
      const r = l + 1;
      let top = i;
      if (l < heap.length && worse(l, top)) top = l;
      if (r < heap.length && worse(r, top)) top = r;
      if (top === i) return;
      swap(i, top);
      i = top;
    }
  };
  for (const item of items) {
    if (heap.length < limit) {
      heap.push(item);
      for (let i = heap.length - 1; i > 0 && worse(i, (i - 1) >> 1); i = (i - 1) >> 1) swap(i, (i - 1) >> 1);
    } else if (limit > 0 && before(item, heap[0]) < 0) {
      heap[0] = item;
      down(0);
    }
  }
  return heap.sort(before);
}
