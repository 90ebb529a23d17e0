// The quick switcher's matching and scopes: fuzzy titles first (and what
// beats what), then the notes whose texts hold the text; the four scopes; the
// stored scope and Reader files read tolerantly.
import { SearchIndex } from "@src/search/searchIndex";
import { fuzzyMatch } from "@src/switcher/fuzzy";
import { type SwitcherScope, type SwitcherSource, switcherItems } from "@src/switcher/items";
import { OPENED_SOURCES_KEY, SCOPE_KEY, readReaderFiles, readScope, writeScope } from "@src/switcher/storage";

describe("fuzzy titles", () => {
  it.each([
    ["grd", "Garden", true],
    ["GARDEN", "garden", true],
    ["cafe", "Café Müller", true],
    ["cm", "Café Müller", true],
    ["dr", "Garden", false],
    ["gardens", "Garden", false],
    ["  ", "anything", true],
  ])("%j in %j: %s", (query, title, matches) => expect(fuzzyMatch(query, title) !== null).toBe(matches));

  it.each([
    ["the title's start over its middle", "gar", "Garden", "Cigar box"],
    ["word starts over letters inside words", "mp", "Meeting plan", "Lamp"],
    ["letters together over letters apart", "plan", "Plan", "Pale land"],
    ["a shorter title when both match alike", "note", "Note", "Note with a long title"],
  ])("%s", (_, query, better, worse) => {
    expect(fuzzyMatch(query, better)?.score).toBeGreaterThan(fuzzyMatch(query, worse)?.score ?? -Infinity);
  });

  it("marks the matched characters of the original title", () => {
    expect(fuzzyMatch("cm", "Café Müller")?.ranges).toEqual([
      [0, 1],
      [5, 6],
    ]);
    expect(fuzzyMatch("cafe", "Café")?.ranges).toEqual([[0, 4]]);
  });
});

const source: SwitcherSource = {
  notes: [
    { path: "Garden.md", modifiedAt: 30 },
    { path: "work/Plans.md", modifiedAt: 20 },
    { path: "work/deep/Roses.md", modifiedAt: 10 },
    { path: "Shed.md", modifiedAt: 40 },
  ],
  attachments: [
    { path: "work/garden-plan.png", modifiedAt: 5 },
    { path: "photo.jpg", modifiedAt: 6 },
  ],
  folder: "work",
  openTabs: ["Shed.md", "Garden.md"],
  readerFiles: [{ id: "r1", title: "Garden diary", path: "/home/me/Garden diary.md" }],
};

function searchOf(texts: Record<string, string>): SearchIndex {
  const index = new SearchIndex();
  for (const note of source.notes) index.set({ path: note.path, text: texts[note.path] ?? "", modifiedAt: note.modifiedAt });
  return index;
}

const listed = (query: string, scope: SwitcherScope, texts: Record<string, string> = {}) =>
  switcherItems(query, scope, source, searchOf(texts), 20).items.map((i) => `${i.kind}:${i.key}:${i.via}`);

describe("the switcher's items", () => {
  it.each([
    ["all", "", ["note:Shed.md:title", "note:Garden.md:title", "note:work/Plans.md:title", "note:work/deep/Roses.md:title", "attachment:photo.jpg:title", "attachment:work/garden-plan.png:title", "reader:r1:title"]],
    ["vault", "", ["note:Shed.md:title", "note:Garden.md:title", "note:work/Plans.md:title", "note:work/deep/Roses.md:title"]],
    ["folder", "", ["note:work/Plans.md:title", "note:work/deep/Roses.md:title", "attachment:work/garden-plan.png:title"]],
    ["opened", "", ["note:Shed.md:title", "note:Garden.md:title", "reader:r1:title"]],
    ["all", "garden", ["note:Garden.md:title", "reader:r1:title", "attachment:work/garden-plan.png:title"]],
    ["vault", "garden", ["note:Garden.md:title"]],
    ["folder", "garden", ["attachment:work/garden-plan.png:title"]],
    ["opened", "garden", ["note:Garden.md:title", "reader:r1:title"]],
  ] as const)("scope %s, text %j", (scope, query, expected) => expect(listed(query, scope)).toEqual(expected));

  it("lists the notes whose texts hold the text after the title matches, within the scope, each once", () => {
    const texts = { "Shed.md": "the garden tools", "work/deep/Roses.md": "by the garden wall", "Garden.md": "garden garden" };
    expect(listed("garden", "vault", texts)).toEqual(["note:Garden.md:title", "note:Shed.md:text", "note:work/deep/Roses.md:text"]);
    expect(listed("garden", "folder", texts)).toEqual(["attachment:work/garden-plan.png:title", "note:work/deep/Roses.md:text"]);
    expect(listed("garden", "opened", texts)).toEqual(["note:Garden.md:title", "reader:r1:title", "note:Shed.md:text"]);
  });

  it("the top folder as the selected folder holds the whole vault", () => {
    const items = switcherItems("", "folder", { ...source, folder: "" }, searchOf({}), 20).items;
    expect(items).toHaveLength(6);
  });

  it("keeps to the limit", () => {
    expect(switcherItems("", "all", source, searchOf({}), 2).items).toHaveLength(2);
  });
});

describe("the switcher's storage", () => {
  beforeEach(() => localStorage.clear());

  it.each([
    [null, "vault"],
    ["all", "all"],
    ["folder", "folder"],
    ["opened", "opened"],
    ["ALL", "vault"],
    ["", "vault"],
  ])("a stored scope %j reads as %j", (stored, scope) => {
    if (stored !== null) localStorage.setItem(SCOPE_KEY, stored);
    expect(readScope()).toBe(scope);
  });

  it("writes the scope under its key", () => {
    writeScope("opened");
    expect(localStorage.getItem("Tarnwick.QuickSearch.Scope")).toBe("opened");
  });

  it.each([
    ["not JSON", "{", []],
    ["no files", "{}", []],
    ["files not a list", '{"files": 3}', []],
    ["entries of the wrong shape left out", '{"files": [{"id": "a", "title": "A", "path": "/a.md"}, {"id": 1}, null, "x"]}', [{ id: "a", title: "A", path: "/a.md" }]],
  ])("Reader files: %s", (_, stored, files) => {
    localStorage.setItem(OPENED_SOURCES_KEY, stored);
    expect(readReaderFiles()).toEqual(files);
  });
});
