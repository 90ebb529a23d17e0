// Ranking: title hits, then path hits, then text hits; then how often the
// terms occur, then the most recently changed; the index kept current as
// notes change, move and go; snippets with their marks.
import { parseQuery } from "@src/search/query";
import { SearchIndex } from "@src/search/searchIndex";
import { marked, snippet } from "@src/search/snippet";

function indexOf(notes: readonly (readonly [string, string, number?])[]): SearchIndex {
  const index = new SearchIndex();
  for (const [path, text, modifiedAt] of notes) index.set({ path, text, modifiedAt: modifiedAt ?? 0 });
  return index;
}

const order = (index: SearchIndex, query: string) => index.search(query).hits.map((h) => `${h.path}:${h.place}`);

describe("ranking", () => {
  it.each([
    [
      "the title before the path before the text",
      [
        ["notes/in text.md", "moss moss moss moss"],
        ["moss/elsewhere.md", "nothing"],
        ["Moss garden.md", "nothing"],
      ],
      "moss",
      ["Moss garden.md:title", "moss/elsewhere.md:path", "notes/in text.md:text"],
    ],
    [
      "more occurrences first, prefixes counted",
      [
        ["a.md", "wren"],
        ["b.md", "wren wrens wren"],
        ["c.md", "wren wren"],
      ],
      "wren",
      ["b.md:text", "c.md:text", "a.md:text"],
    ],
    [
      "then the most recently changed",
      [
        ["old.md", "light", 100],
        ["new.md", "light", 300],
        ["mid.md", "light", 200],
      ],
      "light",
      ["new.md:text", "mid.md:text", "old.md:text"],
    ],
    [
      "a title hit needs every term in the title",
      [
        ["River.md", "stone"],
        ["River stone.md", "nothing"],
      ],
      "river stone",
      ["River stone.md:title", "River.md:text"],
    ],
    [
      "phrase occurrences count",
      [
        ["one.md", "field notes"],
        ["two.md", "field notes and field\nnotes"],
      ],
      '"field notes"',
      ["two.md:text", "one.md:text"],
    ],
  ] as const)("%s", (_, notes, query, expected) => expect(order(indexOf(notes), query)).toEqual(expected));

  it("gives the best hits up to the limit and the total; `within` keeps only some notes", () => {
    const index = indexOf(Array.from({ length: 30 }, (_, i) => [`f${i % 3}/n${i}.md`, "stone ".repeat(i + 1)] as [string, string]));
    const limited = index.search("stone", { limit: 5 });
    expect(limited.total).toBe(30);
    expect(limited.hits.map((h) => h.path)).toEqual(["f2/n29.md", "f1/n28.md", "f0/n27.md", "f2/n26.md", "f1/n25.md"]);
    expect(index.search("stone", { within: (p) => p.startsWith("f0/") }).total).toBe(10);
  });
});

describe("keeping the index current", () => {
  it("a changed text replaces the old one; a removed note is gone; many changes compact the index", () => {
    const index = indexOf([
      ["a.md", "river"],
      ["b.md", "river"],
    ]);
    index.set({ path: "a.md", text: "stone", modifiedAt: 1 });
    expect(order(index, "river")).toEqual(["b.md:text"]);
    expect(order(index, "stone")).toEqual(["a.md:text"]);
    index.remove("b.md");
    expect(index.search("river").total).toBe(0);
    for (let i = 0; i < 2000; i++) index.set({ path: "a.md", text: `stone ${i}`, modifiedAt: i });
    expect(index.size).toBe(1);
    expect(order(index, "stone")).toEqual(["a.md:text"]);
    expect(index.search("1999").total).toBe(1);
    expect(index.search("1998").total).toBe(0);
    index.set({ path: "c.md", text: "river", modifiedAt: 5 });
    expect(order(index, "riv")).toEqual(["c.md:text"]);
  });

  it("twenty thousand words, many written with capitals or diacritics, are each found in their own notes alone", () => {
    // More words than the vocabulary first makes room for, some in every
    // note: each found exactly where it is, with its count.
    const spelled = (i: number) => (i % 3 === 0 ? `Wörd${i}` : i % 3 === 1 ? `word${i}` : `WORD${i}é`);
    const notes = Array.from({ length: 200 }, (_, n) => ({
      path: `n${n}.md`,
      text: Array.from({ length: 100 }, (_, k) => spelled(n * 100 + k)).join(" ") + ` common${n % 2} ${spelled(n * 100)}`,
      modifiedAt: 0,
    }));
    const index = new SearchIndex();
    for (const note of notes) index.set(note);
    for (const i of [0, 1, 2, 99, 100, 4242, 12345, 19999]) {
      const found = index.search(`"${spelled(i)}"`);
      expect(found.hits.map((h) => `${h.path}:${h.count}`)).toEqual([`n${Math.floor(i / 100)}.md:${i % 100 === 0 ? 2 : 1}`]);
    }
    expect(index.search('"word20000"').total).toBe(0);
    expect(index.search("common1").total).toBe(100);
  });

  it("the same text with a new time changes only the time", () => {
    const index = indexOf([
      ["a.md", "moss", 1],
      ["b.md", "moss", 2],
    ]);
    index.set({ path: "a.md", text: "moss", modifiedAt: 3 });
    expect(order(index, "moss")).toEqual(["a.md:text", "b.md:text"]);
  });
});

describe("snippets", () => {
  const text = (pieces: readonly { text: string; hit: boolean }[]) => pieces.map((p) => (p.hit ? `[${p.text}]` : p.text)).join("");

  it.each([
    ["the passage around the first hit, every hit marked", "Intro.\n\nWe met at the Café, then the cafe again.", "cafe", "Intro. We met at the [Café], then the [cafe] again."],
    ["a phrase across a line break", "the field\nnotes are here", '"field notes"', "the [field notes] are here"],
    ["the body's opening when only the title matched", "---\ntags: x\n---\n\n# Heading\nbody", "zzz", "# Heading body"],
    ["a long text is cut at blanks, with ellipses", `${"alpha ".repeat(40)}target ${"omega ".repeat(40)}`, "target", null],
  ])("%s", (_, note, query, expected) => {
    const shown = text(snippet(note, parseQuery(query)));
    if (expected !== null) expect(shown).toBe(expected);
    else {
      expect(shown.startsWith("… alpha")).toBe(true);
      expect(shown.endsWith("omega …")).toBe(true);
      expect(shown).toContain("[target]");
      expect(shown.length).toBeLessThan(200);
    }
  });

  it("marks a title's matches", () => {
    expect(text(marked("Zoë’s Garden", parseQuery("zoe gar")))).toBe("[Zoë]’s [Gar]den");
  });
});
