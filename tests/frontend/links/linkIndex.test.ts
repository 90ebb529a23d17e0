// The link index: what each form of link names, who wins a name two notes
// claim, backlinks with their lines, and what renames and deletions do.
import { extractLinks } from "@src/links/extract";
import { LinkIndex } from "@src/links/linkIndex";

function indexOf(notes: Record<string, string>): LinkIndex {
  const index = new LinkIndex();
  for (const [path, text] of Object.entries(notes)) index.set(path, text);
  return index;
}

// What the first link of the note "from.md" names.
function target(notes: Record<string, string>, link: string): string | null {
  const index = indexOf({ ...notes, "from.md": link });
  const out = index.outgoing("from.md");
  return out.resolved[0]?.path ?? (out.unresolved.length > 0 ? null : "no link");
}

describe("resolving links", () => {
  it.each([
    ["a title", { "Garden.md": "" }, "[[Garden]]", "Garden.md"],
    ["the file name", { "Garden.md": "" }, "[[Garden.md]]", "Garden.md"],
    ["in another folder, by name", { "deep/down/Garden.md": "" }, "[[Garden]]", "deep/down/Garden.md"],
    ["diacritics and case ignored", { "Café Müller.md": "" }, "[[cafe muller]]", "Café Müller.md"],
    ["diacritics in the link", { "Cafe.md": "" }, "[[CAFÉ]]", "Cafe.md"],
    ["decomposed and composed alike", { "Cafe\u0301.md": "" }, "[[Caf\u00e9]]", "Cafe\u0301.md"],
    ["with a heading", { "Garden.md": "" }, "[[Garden#Beds]]", "Garden.md"],
    ["with a shown text", { "Garden.md": "" }, "[[Garden|the garden]]", "Garden.md"],
    ["with both", { "Garden.md": "" }, "[[Garden#Beds|beds]]", "Garden.md"],
    ["embedded", { "Garden.md": "" }, "![[Garden]]", "Garden.md"],
    ["by vault path", { "a/Garden.md": "", "b/Garden.md": "" }, "[[b/Garden]]", "b/Garden.md"],
    ["two claimants: the first by path", { "b/Garden.md": "", "a/Garden.md": "" }, "[[Garden]]", "a/Garden.md"],
    ["a text file by its title", { "Plain.txt": "" }, "[[Plain]]", "Plain.txt"],
    ["a title no note has", { "Garden.md": "" }, "[[Orchard]]", null],
    ["a picture is no link to a note", { "Garden.md": "" }, "![[photo.png]]", "no link"],
    ["a heading of the same note is no link", {}, "[[#Beds]]", "no link"],
    ["Markdown, relative", { "notes/Garden.md": "" }, "[g](notes/Garden.md)", "notes/Garden.md"],
    ["Markdown, encoded and without extension", { "My Garden.md": "" }, "[g](My%20Garden)", "My Garden.md"],
    ["Markdown, by file name from elsewhere", { "x/My Garden.md": "" }, "[g](<My Garden.md>)", "x/My Garden.md"],
    ["Markdown with a heading", { "Garden.md": "" }, "[g](Garden.md#beds)", "Garden.md"],
    ["Markdown to a note that is not there", {}, "[g](gone/Garden.md)", null],
    ["Markdown to an address", { "Garden.md": "" }, "[g](https://example.org/Garden.md)", "no link"],
    ["Markdown to an attachment", { "Garden.md": "" }, "[g](files/plan.pdf)", "no link"],
    ["inside a code span", { "Garden.md": "" }, "`[[Garden]]`", "no link"],
    ["inside a fenced block", { "Garden.md": "" }, "```\n[[Garden]]\n```", "no link"],
    ["after a fenced block", { "Garden.md": "" }, "~~~~\n```\n~~~~\n[[Garden]]", "Garden.md"],
  ])("%s", (_, notes: Record<string, string>, link, expected) => expect(target(notes, link)).toBe(expected));
});

describe("a note's links", () => {
  it("are listed in order with their lines; unresolved ones by name, as first written", () => {
    const index = indexOf({
      "Garden.md": "",
      "Orchard.md": "",
      "from.md": "See [[Garden]] and [[Nowhere|there]].\n\n- [o](Orchard.md)\n- [[nowhere]] again, [[Garden#Beds]]",
    });
    const out = index.outgoing("from.md");
    expect(out.resolved.map((r) => [r.path, r.links.map((l) => l.line)])).toEqual([
      ["Garden.md", [0, 3]],
      ["Orchard.md", [2]],
    ]);
    expect(out.unresolved.map((u) => [u.target, u.links.length])).toEqual([["Nowhere", 2]]);
    const [first] = extractLinks("a\n  see [[Garden|the garden]] here");
    expect(first).toMatchObject({ line: 1, lineText: "  see [[Garden|the garden]] here", column: 6, length: 21, shown: "the garden" });
  });
});

describe("backlinks", () => {
  const vault = () =>
    indexOf({
      "Hub.md": "[[Hub]] links itself",
      "a/One.md": "first line\nsee [[Hub]] here",
      "Two.md": "[to hub](Hub.md) and [[hub|again]]",
      "Three.md": "nothing",
    });

  it("lists each linking note in path order with its links, the note itself left out", () => {
    const back = vault().backlinks("Hub.md");
    expect(back.map((b) => [b.source, b.links.map((l) => l.lineText)])).toEqual([
      ["Two.md", ["[to hub](Hub.md) and [[hub|again]]", "[to hub](Hub.md) and [[hub|again]]"]],
      ["a/One.md", ["see [[Hub]] here"]],
    ]);
    expect(vault().edges()).toEqual(expect.arrayContaining([{ source: "a/One.md", target: "Hub.md", count: 1 }, { source: "Two.md", target: "Hub.md", count: 2 }]));
    expect(vault().edges()).toHaveLength(2);
  });

  it.each([
    [
      "the linked note renamed: its links now name nothing",
      (index: LinkIndex) => {
        index.remove("Hub.md");
        index.set("Centre.md", "");
      },
      "Centre.md",
      [],
      ["Hub.md", "hub"],
    ],
    [
      "a linking note renamed: its backlink follows it",
      (index: LinkIndex) => {
        index.remove("a/One.md");
        index.set("b/Uno.md", "first line\nsee [[Hub]] here");
      },
      "Hub.md",
      ["Two.md", "b/Uno.md"],
      [],
    ],
    [
      "a linking note deleted: its backlink is gone",
      (index: LinkIndex) => index.remove("Two.md"),
      "Hub.md",
      ["a/One.md"],
      [],
    ],
    [
      "a second note takes a name: the first claimant keeps it",
      (index: LinkIndex) => index.set("z/Hub.md", ""),
      "Hub.md",
      ["Two.md", "a/One.md"],
      [],
    ],
    [
      "the claimant deleted: the next one takes the name",
      (index: LinkIndex) => {
        index.set("z/Hub.md", "");
        index.remove("Hub.md");
      },
      "z/Hub.md",
      ["Two.md", "a/One.md"],
      [],
    ],
  ])("%s", (_, change, note, sources, unresolvedInTwo) => {
    const index = vault();
    change(index);
    expect(index.backlinks(note).map((b) => b.source)).toEqual(sources);
    if (index.has("Two.md")) expect(index.outgoing("Two.md").unresolved.map((u) => u.target)).toEqual(unresolvedInTwo);
  });
});
