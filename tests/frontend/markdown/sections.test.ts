// A note parsed section by section against the same note parsed whole (the
// parser's own answer): every CommonMark example, GitHub-flavoured case and
// note of our own, alone and run together, and the notes whose sections
// depend on each other: labels defined in another section, blocks that stay
// open over the places a cut could go, front matter, each line ending.
import { createRequire } from "node:module";
import { parseWhole } from "@src/markdown/parse";
import { SECTION_CHARS, firstSection, parseInSections } from "@src/markdown/sections";
import { GFM_CASES, OWN_NOTES } from "../editor/rich/corpus";

const require = createRequire(`${process.cwd()}/package.json`);
const spec = require("commonmark-spec") as { tests: { markdown: string; number: number }[] };

const CASES = [...spec.tests.map((t) => t.markdown), ...Object.values(GFM_CASES), ...Object.values(OWN_NOTES)];

// Cut wherever a cut may go.
const sectioned = (text: string) => parseInSections(text, parseWhole, 1);

describe("a note parsed in sections", () => {
  it.each(CASES.map((text, i) => [i, text]))("gives the tree of the note parsed whole, for case %i alone", (_, text) => {
    expect(sectioned(text)).toEqual(parseWhole(text));
  });

  const batches = Array.from({ length: Math.ceil(CASES.length / 25) }, (_, b) => [
    b * 25,
    CASES.slice(b * 25, b * 25 + 25)
      .map((c, j) => `Note part ${j}\n\n${c}`)
      .join("\n\n"),
  ]);
  it.each(batches)("gives the tree of the note parsed whole, for the cases from %i run together", (_, text) => {
    expect(sectioned(text as string)).toEqual(parseWhole(text as string));
  });

  const body = (n: number) => `Paragraph ${n} with *marks*, a [[Link ${n}]] and \`code\`.\n\n- item ${n}\n- [ ] task\n\n> quote ${n}\n\n`;
  const many = (n: number) => Array.from({ length: n }, (_, i) => body(i)).join("");
  const notes: Readonly<Record<string, string>> = {
    "a reference defined in a later section": `See [the site][site] and [Site].\n\n${many(6)}[site]: https://example.com\n`,
    "a reference defined in an earlier section, in a quote": `> [far]: /far "Far"\n\n${many(6)}Go [far] and [far][].\n`,
    "a footnote defined in a later section": `Claim[^src] and[^gone].\n\n${many(6)}[^src]: The source.\n`,
    "an unclosed fence over every cut": `\`\`\`\n${many(6)}`,
    "a closed fence with blank lines": `~~~~ text\n${many(3)}~~~~\n\n${many(3)}`,
    "a math block with blank lines": `$$\nx\n\nHeading\n\ny\n$$\n\n${many(3)}`,
    "an HTML comment with blank lines": `<!--\n${many(3)}-->\n\n${many(3)}`,
    "a raw HTML block with blank lines": `<pre>\n${many(3)}</pre>\n\n${many(3)}`,
    "front matter with blank lines": `---\ntitle: x\n\nLetters: y\n---\n\n${many(4)}`,
    "a rule that opens no front matter later": `${many(2)}---\n\n${many(2)}`,
    "CR LF line ends": many(5).replace(/\n/g, "\r\n"),
    "CR line ends": many(5).replace(/\n/g, "\r"),
    "a list continued after a blank line": `- a\n\n  Indented ${many(2)}\n\n- b\n\n${many(2)}`,
    "indented code over blank lines": `    code\n\n    more\n\nText\n\n${many(3)}`,
    "setext headings": `Title\n=====\n\n${many(2)}Sub\n---\n\n${many(2)}`,
    "tabs and blanks between sections": many(4).replace(/\n\n/g, "\n \t\n"),
    "no final line feed": many(4).trimEnd(),
    "headings at every cut": Array.from({ length: 12 }, (_, i) => `# Heading ${i}\n\nText ${i}\n`).join("\n"),
  };
  it.each(Object.entries(notes))("gives the tree of the note parsed whole: %s", (_, text) => {
    expect(sectioned(text)).toEqual(parseWhole(text));
  });

  it("reads a long note in many sections, and a short one whole", () => {
    const text = many(200);
    let calls = 0;
    const counted = (t: string, e: Parameters<typeof parseWhole>[1]) => (calls++, parseWhole(t, e));
    expect(parseInSections(text, counted)).toEqual(parseWhole(text));
    expect(calls).toBeGreaterThanOrEqual(Math.floor(text.length / SECTION_CHARS));
    expect(calls).toBeGreaterThan(2);
    calls = 0;
    parseInSections(body(1), counted);
    expect(calls).toBe(1);
    // a note of 40 kB read twice: seconds on a busy machine
  }, 60_000);

  // A line end of CR LF is one line end: a paragraph's second line is no
  // place to cut, and trying it at every paragraph read the note whole.
  it.each([
    ["LF", "\n"],
    ["CR LF", "\r\n"],
    ["CR", "\r"],
  ])("reads a long note with %s line ends in sections of about the section length", (_, end) => {
    const text = Array.from({ length: 500 }, (_, i) => `# Part ${i}\n\nA paragraph of ${i}\nand its second line.\n\n`)
      .join("")
      .replace(/\n/g, end);
    const read: number[] = [];
    const counted = (t: string, e: Parameters<typeof parseWhole>[1]) => (read.push(t.length), parseWhole(t, e));
    expect(parseInSections(text, counted)).toEqual(parseWhole(text));
    expect(read.length).toBeGreaterThanOrEqual(Math.floor(text.length / SECTION_CHARS));
    expect(Math.max(...read)).toBeLessThan(1.5 * SECTION_CHARS);
    expect(read.reduce((n, l) => n + l, 0)).toBeLessThan(1.2 * text.length);
  }, 60_000);
});

describe("the first section of a long note", () => {
  const body = (n: number) => `## Part ${n}\n\nText ${n} with *marks*\nover two lines.\n\n- item\n- [ ] task\n\n`;
  const many = (n: number) => Array.from({ length: n }, (_, i) => body(i)).join("");
  const notes: Readonly<Record<string, string>> = {
    "headings and paragraphs": many(60),
    "CR LF line ends": many(60).replace(/\n/g, "\r\n"),
    "front matter with blank lines": `---\na: 1\n\nb: 2\n---\n\n${many(60)}`,
    "a fence over the first cuts": `~~~\n${many(20)}~~~\n\n${many(60)}`,
  };
  it.each(Object.entries(notes))("%s: its blocks begin the note's tree, and end where the next begins", (_, text) => {
    const whole = parseWhole(text);
    for (const minimum of [1, 500, 2000]) {
      const first = firstSection(text, parseWhole, minimum);
      if (first === null) throw new Error(`no first section of ${minimum}`);
      expect(first.end).toBeGreaterThanOrEqual(minimum);
      expect(first.children).toEqual(whole.children.slice(0, first.children.length));
      expect(whole.children[first.children.length]?.position?.start.offset).toBe(first.end);
    }
  });

  it("is none when no cut holds before the note's end", () => {
    expect(firstSection(`~~~\n${many(60)}`, parseWhole, 100)).toBeNull();
    expect(firstSection(many(2), parseWhole, 10_000)).toBeNull();
  });
});
