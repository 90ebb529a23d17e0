// The index's words: each folded word gets a number, and for each number
// three lists of (slot, count) pairs, the notes whose texts hold the word,
// those whose paths do and those whose titles do. A word is looked up by a
// hash of its code units, so the words of a text read as units need no
// string each. The words are kept in code-unit order too, for finding every
// word that starts with a typed prefix. A note that changes gets a new slot;
// the lists keep the old one until `compact` drops the slots no longer in
// use.

export type Field = 0 | 1 | 2; // 0: the text, 1: the path, 2: the title

// A word's hash (FNV-1a) from its code units, the same for the word as a
// string and as units.
function hashOfUnits(units: Uint16Array, length: number): number {
  let hash = 0x811c9dc5;
  for (let i = 0; i < length; i++) hash = Math.imul(hash ^ units[i], 0x01000193);
  return hash;
}

function hashOf(word: string): number {
  let hash = 0x811c9dc5;
  for (let i = 0; i < word.length; i++) hash = Math.imul(hash ^ word.charCodeAt(i), 0x01000193);
  return hash;
}

function spells(word: string, units: Uint16Array, length: number): boolean {
  if (word.length !== length) return false;
  for (let i = 0; i < length; i++) if (word.charCodeAt(i) !== units[i]) return false;
  return true;
}

// The string of the code units.
function stringOf(units: Uint16Array, length: number): string {
  let text = "";
  for (let from = 0; from < length; from += 4096) text += String.fromCharCode(...units.subarray(from, Math.min(length, from + 4096)));
  return text;
}

const NO_NUMBERS = new Int32Array(0);

// `numbers` copied into an array of `length` (at least as long).
function grownTo(numbers: Int32Array, length: number): Int32Array<ArrayBuffer> {
  const grown = new Int32Array(length);
  grown.set(numbers);
  return grown;
}

// A growing list of numbers per word id, each in a typed array of its own
// with room to spare.
class WordLists {
  private data: Int32Array[] = [];
  private lengths = new Int32Array(1024);

  // A list for the next word id.
  addWord(): void {
    const id = this.data.length;
    this.data.push(NO_NUMBERS);
    if (id === this.lengths.length) this.lengths = grownTo(this.lengths, 2 * id);
  }

  push(id: number, a: number, b: number): void {
    let list = this.data[id];
    const length = this.lengths[id];
    if (length + 2 > list.length) {
      this.data[id] = list = grownTo(list, Math.max(4, 2 * list.length));
    }
    list[length] = a;
    list[length + 1] = b;
    this.lengths[id] = length + 2;
  }

  get(id: number): Int32Array {
    return this.data[id].subarray(0, this.lengths[id]);
  }

  // Keeps the pairs whose first number `keep` maps to a number of zero or
  // more, that number in its place.
  renumber(keep: (first: number) => number): void {
    for (let id = 0; id < this.data.length; id++) {
      const list = this.data[id];
      let kept = 0;
      for (let i = 0; i < this.lengths[id]; i += 2) {
        const first = keep(list[i]);
        if (first < 0) continue;
        list[kept++] = first;
        list[kept++] = list[i + 1];
      }
      this.lengths[id] = kept;
    }
  }
}

export class Vocabulary {
  // The word ids by their words' hashes, open addressing: each place holds
  // an id plus one, 0 where none is, and fewer than half are taken.
  private table = new Int32Array(1 << 12);
  private hashes = new Int32Array(1 << 11); // per id
  private readonly lists: readonly [WordLists, WordLists, WordLists] = [new WordLists(), new WordLists(), new WordLists()];
  private sortedWords: string[] = [];
  private sortedIds: number[] = [];
  private added: number[] = [];
  private readonly spelled: string[] = [];
  // Counting the words of one note: per word id, its count so far.
  private counts = new Int32Array(1024);

  get size(): number {
    return this.spelled.length;
  }

  idOf(word: string): number {
    const hash = hashOf(word);
    const at = this.placeOfWord(word, hash);
    return this.table[at] !== 0 ? this.table[at] - 1 : this.newWord(at, hash, word);
  }

  // The id of the word spelled by the first `length` of `units`.
  idOfUnits(units: Uint16Array, length: number): number {
    const hash = hashOfUnits(units, length);
    const { table, hashes, spelled } = this;
    const mask = table.length - 1;
    let at = hash & mask;
    for (; table[at] !== 0; at = (at + 1) & mask) {
      const id = table[at] - 1;
      if (hashes[id] === hash && spells(spelled[id], units, length)) return id;
    }
    return this.newWord(at, hash, stringOf(units, length));
  }

  // The table's place holding the word, or the free place it would take.
  private placeOfWord(word: string, hash: number): number {
    const { table, hashes, spelled } = this;
    const mask = table.length - 1;
    let at = hash & mask;
    for (; table[at] !== 0; at = (at + 1) & mask) {
      const id = table[at] - 1;
      if (hashes[id] === hash && spelled[id] === word) break;
    }
    return at;
  }

  // A new word, taking the free place `at` of the table.
  private newWord(at: number, hash: number, word: string): number {
    const id = this.spelled.length;
    this.spelled.push(word);
    if (id === this.hashes.length) this.hashes = grownTo(this.hashes, 2 * id);
    this.hashes[id] = hash;
    this.table[at] = id + 1;
    if (2 * this.spelled.length >= this.table.length) this.grow();
    for (const lists of this.lists) lists.addWord();
    this.added.push(id);
    if (id >= this.counts.length) this.counts = grownTo(this.counts, this.counts.length * 2);
    return id;
  }

  private grow(): void {
    const table = new Int32Array(this.table.length * 2);
    const mask = table.length - 1;
    for (let id = 0; id < this.spelled.length; id++) {
      let at = this.hashes[id] & mask;
      while (table[at] !== 0) at = (at + 1) & mask;
      table[at] = id + 1;
    }
    this.table = table;
  }

  // Adds the slot to the lists of the words in `wordIds`, with how often
  // each occurs there.
  add(field: Field, slot: number, wordIds: ArrayLike<number>): void {
    const counts = this.counts;
    const touched: number[] = [];
    for (let i = 0; i < wordIds.length; i++) if (counts[wordIds[i]]++ === 0) touched.push(wordIds[i]);
    const lists = this.lists[field];
    for (const id of touched) {
      lists.push(id, slot, counts[id]);
      counts[id] = 0;
    }
  }

  list(field: Field, id: number): Int32Array {
    return this.lists[field].get(id);
  }

  // The id of `word`, or of every word starting with it.
  find(word: string, prefix: boolean): number[] {
    if (!prefix) {
      const held = this.table[this.placeOfWord(word, hashOf(word))];
      return held === 0 ? [] : [held - 1];
    }
    this.sortAdded();
    const found: number[] = [];
    const words = this.sortedWords;
    for (let i = lowerBound(words, word); i < words.length && words[i].startsWith(word); i++) found.push(this.sortedIds[i]);
    return found;
  }

  // Renumbers the slots (`slotNow` gives the new number, or -1 for a slot no
  // longer in use).
  compact(slotNow: (slot: number) => number): void {
    for (const lists of this.lists) lists.renumber(slotNow);
  }

  private sortAdded(): void {
    if (this.added.length === 0) return;
    const spelled = this.spelled;
    const byWord = (a: number, b: number) => (spelled[a] < spelled[b] ? -1 : spelled[a] > spelled[b] ? 1 : 0);
    const added = this.added.sort(byWord);
    this.added = [];
    let ids: number[];
    if (added.length * 8 > this.sortedIds.length) ids = this.sortedIds.concat(added).sort(byWord);
    else {
      const old = this.sortedIds;
      ids = new Array(old.length + added.length);
      let i = 0;
      let j = 0;
      let k = 0;
      while (i < old.length && j < added.length) ids[k++] = byWord(old[i], added[j]) < 0 ? old[i++] : added[j++];
      while (i < old.length) ids[k++] = old[i++];
      while (j < added.length) ids[k++] = added[j++];
    }
    this.sortedIds = ids;
    this.sortedWords = ids.map((id) => spelled[id]);
  }
}

function lowerBound(list: readonly string[], value: string): number {
  let low = 0;
  let high = list.length;
  while (low < high) {
    const middle = (low + high) >>> 1;
    if (list[middle] < value) low = middle + 1;
    else high = middle;
  }
  return low;
}
