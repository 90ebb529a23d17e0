// The index's words: each folded word gets a number, and for each number
// three lists of (slot, count) pairs, the notes whose texts hold the word,
// those whose paths do and those whose titles do. The words are kept in code-unit order too, for finding
// every word that starts with a typed prefix. A note that changes gets a new
// slot; the lists keep the old one until `compact` drops the slots no longer
// in use.

export type Field = 0 | 1 | 2; // 0: the text, 1: the path, 2: the title

export class Vocabulary {
  private readonly ids = new Map<string, number>();
  private readonly lists: [number[][], number[][], number[][]] = [[], [], []];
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
    let id = this.ids.get(word);
    if (id === undefined) {
      id = this.spelled.length;
      this.ids.set(word, id);
      this.spelled.push(word);
      for (const lists of this.lists) lists.push([]);
      this.added.push(id);
      if (id >= this.counts.length) {
        const grown = new Int32Array(this.counts.length * 2);
        grown.set(this.counts);
        this.counts = grown;
      }
    }
    return id;
  }

  // Adds the slot to the lists of the words in `wordIds`, with how often
  // each occurs there.
  add(field: Field, slot: number, wordIds: ArrayLike<number>): void {
    const counts = this.counts;
    const touched: number[] = [];
    for (let i = 0; i < wordIds.length; i++) if (counts[wordIds[i]]++ === 0) touched.push(wordIds[i]);
    const lists = this.lists[field];
    for (const id of touched) {
      lists[id].push(slot, counts[id]);
      counts[id] = 0;
    }
  }

  list(field: Field, id: number): readonly number[] {
    return this.lists[field][id];
  }

  // The id of `word`, or of every word starting with it.
  find(word: string, prefix: boolean): number[] {
    if (!prefix) {
      const id = this.ids.get(word);
      return id === undefined ? [] : [id];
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
    for (const lists of this.lists)
      for (const list of lists) {
        let kept = 0;
        for (let i = 0; i < list.length; i += 2) {
          const slot = slotNow(list[i]);
          if (slot < 0) continue;
          list[kept++] = slot;
          list[kept++] = list[i + 1];
        }
        list.length = kept;
      }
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
