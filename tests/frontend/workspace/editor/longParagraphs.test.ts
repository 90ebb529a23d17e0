import { markdownLanguage } from "@packages/@codemirror/lang-markdown";
import { type Parser, type Tree, TreeFragment } from "@packages/@lezer/common";
import type { MarkdownParser } from "@packages/@lezer/markdown";
import { PIECE_LEAST, PIECE_MOST, PiecedParser, longParagraphs } from "@src/workspace/editor/longParagraphs";

// Counts the characters the inline parser looks at: each inline parser is
// asked at every position of a paragraph's text.
function counting(withPieces: boolean): { parser: Parser; looked: () => number } {
  let looked = 0;
  const counter = { parseInline: [{ name: "Counter", parse: () => (looked++, -1) }] };
  const base = markdownLanguage.parser as MarkdownParser;
  const parser = withPieces ? new PiecedParser(base.configure([longParagraphs, counter])) : base.configure([counter]);
  return {
    parser,
    looked: () => {
      const n = looked;
      looked = 0;
      return n;
    },
  };
}

const logNote = (lines: number) => Array.from({ length: lines }, (_, i) => `Line ${i}: the river runs past the stone and the moss.\n`).join("");

function paragraphs(tree: Tree, text: string): number[] {
  const lines: number[] = [];
  tree.iterate({
    enter(node) {
      if (node.name !== "Paragraph") return;
      lines.push(text.slice(node.from, node.to).split("\n").length);
      return false;
    },
  });
  return lines;
}

function edited(parser: Parser, tree: Tree, text: string, from: number, to: number, insert: string) {
  const next = text.slice(0, from) + insert + text.slice(to);
  const fragments = TreeFragment.applyChanges(TreeFragment.addTree(tree), [{ fromA: from, toA: to, fromB: from, toB: from + insert.length }]);
  return { next, tree: parser.parse(next, fragments) };
}

describe("a long paragraph in the source editor", () => {
  const text = logNote(5000);
  const middle = text.indexOf("Line 2500:");

  it("is read as pieces of a bounded number of lines, covering every line", () => {
    const { parser } = counting(true);
    const pieces = paragraphs(parser.parse(text), text);
    expect(pieces.length).toBeGreaterThan(5000 / PIECE_MOST);
    expect(pieces.slice(0, -1).every((n) => n >= PIECE_LEAST && n <= PIECE_MOST)).toBe(true);
    expect(pieces.reduce((a, b) => a + b, 0)).toBe(5000);
  });

  it.each([
    ["a character typed", middle + 3, middle + 3, "x"],
    ["a line broken in two", middle + 10, middle + 10, "\n"],
    ["a line added", middle, middle, "A new line in between.\n"],
    ["a line removed", middle, text.indexOf("Line 2501:"), ""],
    ["a word typed at the start", 0, 0, "Today "],
  ])("re-reads about one piece after %s", (_name, from, to, insert) => {
    const { parser, looked } = counting(true);
    const before = parser.parse(text);
    const whole = looked();
    const { next, tree } = edited(parser, before, text, from, to, insert);
    const again = looked();
    expect(again).toBeLessThan(whole / 20);
    // and the text reads as a parse from nothing does
    expect(tree.toString()).toBe(parser.parse(next).toString());
  });

  // The parse taken over from the last one must read as a parse from
  // nothing, whatever the edit does at the seams between pieces.
  it.each([
    ["a character", "x"],
    ["a line break", "\n"],
    ["a blank line", "\n\n"],
    ["an underline", "---\n"],
    ["a fence", "```\n"],
    ["a quote mark", "> "],
    ["a list mark", "- "],
    ["a table's delimiter row", "--|--\n"],
  ])("reads as a parse from nothing after %s typed at a seam", (_name, insert) => {
    const { parser } = counting(true);
    const note = logNote(600);
    const before = parser.parse(note);
    const seams: number[] = [];
    before.iterate({ enter: (node) => (node.name === "Paragraph" ? (seams.push(node.from), false) : undefined) });
    expect(seams.length).toBeGreaterThan(3);
    for (const seam of seams.slice(1, 4))
      for (const [from, to] of [
        [seam, seam],
        [seam - 1, seam],
        [seam + 4, seam + 4],
      ]) {
        const { next, tree } = edited(parser, before, note, from, to, insert);
        expect(tree.toString()).toBe(parser.parse(next).toString());
      }
  });

  it("is read whole, and again whole after an edit, without the pieces", () => {
    const { parser, looked } = counting(false);
    const before = parser.parse(text);
    const whole = looked();
    edited(parser, before, text, middle + 3, middle + 3, "x");
    expect(looked()).toBeGreaterThan(whole / 2);
  });

  it("leaves notes of ordinary paragraphs parsed as before", () => {
    const note = [
      "# Field notes",
      "",
      "The *wren* came back\nto the **moss** at [the stone](stone.md) and `left`.",
      "",
      "- a list item\n  continued",
      "",
      "> quoted\n> twice",
      "",
      "Heading underlined",
      "---",
      "",
      "```js\nlet x = 1;\n```",
      "",
      Array.from({ length: PIECE_LEAST - 1 }, (_, i) => `line ${i} of a paragraph *spanning\nlines* here`).join("\n"),
      "",
    ].join("\n");
    expect(counting(true).parser.parse(note).toString()).toBe(counting(false).parser.parse(note).toString());
  });
});
