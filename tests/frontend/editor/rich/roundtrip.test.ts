// The serialiser against three promises over a corpus (the CommonMark
// examples, GitHub-flavoured cases, notes of our own): an unchanged note is
// its bytes; one edit in one block leaves every byte outside that block as
// it was; and every block written anew reads (as micromark's HTML) as the
// source did.
import { createRequire } from "node:module";
import type { Nodes } from "@packages/@types/mdast";
import { micromark } from "@packages/micromark";
import { frontmatter, frontmatterHtml } from "@packages/micromark-extension-frontmatter";
import { gfm, gfmHtml } from "@packages/micromark-extension-gfm";
import { math, mathHtml } from "@packages/micromark-extension-math";
import type { Node } from "@packages/prosemirror-model";
import { EditorState, TextSelection } from "@packages/prosemirror-state";
import { parseNote } from "@src/editor/rich/fromMarkdown";
import { serialiseNote } from "@src/editor/rich/toMarkdown";
import { parseMarkdown } from "@src/markdown/parse";
import { wikiLinkHtml, wikiLinkSyntax } from "@src/markdown/wikiLink";
import { GFM_CASES, OWN_NOTES } from "./corpus";

// The examples are test data of the front end's development packages (the
// suites run in the front end's folder).
const require = createRequire(`${process.cwd()}/package.json`);
const spec = require("commonmark-spec") as { tests: { markdown: string; number: number; section: string }[] };

const html = (text: string) =>
  micromark(text, {
    allowDangerousHtml: true,
    allowDangerousProtocol: true,
    extensions: [frontmatter(["yaml"]), gfm(), math(), wikiLinkSyntax()],
    htmlExtensions: [frontmatterHtml(["yaml"]), gfmHtml(), mathHtml(), wikiLinkHtml()],
  });

const examples: [string, string][] = spec.tests.map((t) => [`commonmark ${t.number} (${t.section})`, t.markdown]);
const gfmCases = Object.entries(GFM_CASES).map(([name, text]): [string, string] => [`gfm ${name}`, text]);
const ownNotes = Object.entries(OWN_NOTES).map(([name, text]): [string, string] => [`note ${name}`, text]);
const corpus = [...examples, ...gfmCases, ...ownNotes];

// What the document model cannot hold, found in the syntax tree: a mark
// inside a mark of its own kind ("*(*a*)*") is one mark to ProseMirror; and
// an address the tree links (through a backslash escape) that micromark's
// own HTML leaves as text.
function beyondTheModel(text: string): string | null {
  let reason: string | null = null;
  const visit = (node: Nodes, inside: ReadonlySet<string>) => {
    if ((node.type === "emphasis" || node.type === "strong" || node.type === "delete" || node.type === "link") && inside.has(node.type))
      reason = `${node.type} inside ${node.type}`;
    if (node.type === "link" && /\\/.test(text.slice(node.position?.start.offset, node.position?.end.offset)) && !text.startsWith("["))
      reason ??= "an escaped address";
    if ("children" in node) for (const child of node.children) visit(child as Nodes, new Set([...inside, node.type]));
  };
  visit(parseMarkdown(text), new Set());
  return reason;
}

describe("an unchanged note", () => {
  it.each(corpus)("%s is written as its bytes", (_, text) => {
    const note = parseNote(text);
    expect(serialiseNote(note.doc, note)).toBe(text);
    // a document rebuilt node for node (as after an undo) too
    expect(serialiseNote(note.doc.type.create(note.doc.attrs, note.doc.content), note)).toBe(text);
  });
});

describe("every block written anew", () => {
  const modelled = corpus.filter(([, text]) => beyondTheModel(text) === null);
  it("leaves out only what the model cannot hold", () => {
    const left = corpus.length - modelled.length;
    expect(left).toBeLessThan(25);
  });
  it.each(modelled)("%s reads as its source", (_, text) => {
    const note = parseNote(text);
    expect(html(serialiseNote(note.doc, note, { force: true }))).toBe(html(text));
  });
});

// The first place inside `block` (at `offset` in the document) where text
// can be typed.
function firstTextPlace(block: Node, offset: number): number | null {
  let place: number | null = null;
  block.descendants((node, pos) => {
    if (place !== null) return false;
    if (node.isTextblock) {
      place = offset + 1 + pos + 1;
      return false;
    }
    return true;
  });
  if (block.isTextblock) return offset + 1;
  return place;
}

describe("one edit in one block", () => {
  const notes = [...gfmCases, ...ownNotes];
  it.each(notes)("%s keeps every byte outside the block", (_, text) => {
    const note = parseNote(text);
    const root = parseMarkdown(text);
    note.doc.forEach((block, offset, index) => {
      const place = firstTextPlace(block, offset);
      const source = root.children[index]?.position;
      if (place === null || source === undefined) return;
      const state = EditorState.create({ doc: note.doc });
      const tr = state.tr.setSelection(TextSelection.create(state.doc, place)).insertText("Zq");
      const out = serialiseNote(tr.doc, note);
      const before = text.slice(0, source.start.offset).replace(/[ \t]+$/, "");
      const after = text.slice(source.end.offset ?? 0);
      expect(out.startsWith(before), `before block ${index}: ${JSON.stringify(out)}`).toBe(true);
      expect(out.endsWith(after), `after block ${index}: ${JSON.stringify(out)}`).toBe(true);
      expect(out).toContain("Zq");
    });
  });
});
