// Passages cut from where the index finds the terms: where each word of a
// text begins, and, over a vault of random notes (diacritics, capitals,
// scripts without spaces, front matter, long texts, punctuation and line
// breaks between words), the passage of every hit of each query is the one
// read from the whole text.
import { words, wordStart } from "@src/search/fold";
import { parseQuery } from "@src/search/query";
import { SearchIndex } from "@src/search/searchIndex";
import { notePassage, snippet } from "@src/search/snippet";

describe("where a text's words begin", () => {
  it.each([
    "plain words here",
    "  Leading blanks, then ÉCOLE and Zoë’s café",
    "e-mail it's 3.14",
    "abc東京def タワー",
    "İstanbul 𝔘nicode ΣΟΦΟΣ",
    "cafe\u0301 combining, then ﬁne",
    "",
  ])("%j", (text) => {
    const all = words(text);
    all.forEach((word, k) => {
      const start = wordStart(text, k);
      expect(words(text.slice(start))[0]).toBe(word);
      if (k > 0) expect(start).toBeGreaterThan(wordStart(text, k - 1));
    });
    expect(wordStart(text, all.length)).toBe(-1);
  });
});

const SYLLABLES = ["ka", "lo", "mi", "sto", "ne", "über", "Çe", "KA", "東", "京"];
const BETWEEN = [" ", " ", " ", ",\n", "-", "… ", "\n\n"];

function vault(count: number): { path: string; text: string; modifiedAt: number }[] {
  let seed = 23;
  const random = () => (seed = (seed * 48271) % 2147483647) / 2147483647;
  const pick = <T,>(list: readonly T[]) => list[Math.floor(random() * list.length)];
  const word = () => pick(SYLLABLES) + (random() < 0.5 ? pick(SYLLABLES) : "");
  const body = (n: number) => Array.from({ length: n }, () => word() + pick(BETWEEN)).join("");
  return Array.from({ length: count }, (_, i) => {
    const front = random() < 0.2 ? "---\ntags: [ka]\n---\n\n" : "";
    return { path: `${word()}/${word()} ${i}.md`, text: front + body(5 + Math.floor(random() * 200)), modifiedAt: 0 };
  });
}

describe("passages from the index", () => {
  const notes = vault(300);
  const index = new SearchIndex();
  for (const note of notes) index.set(note);
  const textOf = new Map(notes.map((n) => [n.path, n.text]));

  it.each(["k", "ka", "kalo", "ü", "über", "ç", "ce", "s", "sto ne", "mi ka lo", "東", "東京", '"ka lo"', '"sto ne', '"mi" ka', '"lo\nmi"', "lo,mi", "1", "zzz"])(
    "%j",
    (query) => {
      const result = index.search(query);
      const terms = parseQuery(query);
      for (const hit of result.hits) expect([hit.path, notePassage(index, hit.path, terms)]).toEqual([hit.path, snippet(textOf.get(hit.path) as string, terms)]);
    },
  );

  it.each([
    ["far from its start", `${"alpha ".repeat(3000)}Target ${"omega ".repeat(100)}`, "target", ["Target"]],
    ["a longer word cut by the passage's end", `stone${"-".repeat(150)}stonewall`, '"stone"', ["stone"]],
    ["a word cut where the passage is read from", `qqstone${" ".repeat(43)}stone`, "stone", ["stone"]],
  ])("marks what a text holds %s as the whole text does", (_, text, query, marks) => {
    index.set({ path: "long.md", text, modifiedAt: 0 });
    const terms = parseQuery(query);
    expect(notePassage(index, "long.md", terms)).toEqual(snippet(text, terms));
    expect(notePassage(index, "long.md", terms).flatMap((p) => (p.hit ? [p.text] : []))).toEqual(marks);
  });

  it("gives nothing for a note the index does not hold", () => {
    expect(notePassage(index, "missing.md", parseQuery("ka"))).toEqual([]);
  });
});
