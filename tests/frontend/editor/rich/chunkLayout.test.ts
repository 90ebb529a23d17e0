// How the chunks are marked for the page: what the block before each chunk
// (and before the rest of a note not yet read) keeps below itself, front
// matter before the chunks, and the chunks holding a table; after edits as
// when made.
import type { Node } from "@packages/prosemirror-model";
import { EditorState, TextSelection } from "@packages/prosemirror-state";
import { EditorView } from "@packages/prosemirror-view";
import { belowOf, chunkLayout, holdsTable } from "@src/editor/rich/chunkLayout";
import { CHUNK_BLOCKS, chunkKeeper, chunked } from "@src/editor/rich/chunks";
import { parseNote, parseNoteHead } from "@src/editor/rich/fromMarkdown";
import { nodes } from "@src/editor/rich/schema";

const firstBlock = (markdown: string): Node => parseNote(`${markdown}\n`).doc.firstChild as Node;

describe("what a block keeps below itself", () => {
  const cases: [string, string][] = [
    ["Text.", "p"],
    ["# One", "h1"],
    ["## Two", "h2"],
    ["Two\n---", "h2"],
    ["### Three", "h3"],
    ["#### Four", "h4"],
    ["###### Six", "h4"],
    ["> quoted", "quote"],
    ["- item", "list"],
    ["3. item", "list"],
    ["- [ ] task", "list"],
    ["```js\nx\n```", "code"],
    ["$$\nx\n$$", "code"],
    ["<div>html</div>", "code"],
    ["[a]: https://example.com", "code"],
    ["| a |\n|---|\n| 1 |", "code"],
    ["***", "rule"],
  ];
  it.each(cases)("%j keeps %s", (markdown, below) => expect(belowOf(firstBlock(markdown))).toBe(below));

  it("front matter keeps what a code block does", () => {
    const front = parseNote("---\na: 1\n---\n\nText\n").doc.firstChild as Node;
    expect(front.type).toBe(nodes.front_matter);
    expect(belowOf(front)).toBe("code");
  });
});

// A note of `chunks` chunks of paragraphs, the last block of chunk i the
// Markdown `lasts[i]` where given.
function noteOf(chunks: number, lasts: Record<number, string> = {}, front = false): string {
  const blocks = Array.from({ length: chunks * CHUNK_BLOCKS }, (_, n) => `Paragraph ${n}.`);
  for (const [i, markdown] of Object.entries(lasts)) blocks[(Number(i) + 1) * CHUNK_BLOCKS - 1] = markdown;
  return `${front ? "---\ntitle: t\n---\n\n" : ""}${blocks.join("\n\n")}\n`;
}

function viewOf(doc: Node): EditorView {
  const state = EditorState.create({ doc: chunked(doc), plugins: [chunkKeeper(), chunkLayout()] });
  return new EditorView(document.createElement("div"), { state });
}

// Each top-level element of the editor: its class and what it is told the
// block before it keeps.
const marks = (view: EditorView) => [...view.dom.children].map((el) => [el.className, el.getAttribute("data-above")]);

describe("the chunks as marked", () => {
  it("each after a chunk is told what that chunk's last block keeps; front matter leads", () => {
    const view = viewOf(parseNote(noteOf(4, { 0: "## Two", 1: "> quoted", 2: "---" }, true)).doc);
    expect(marks(view)).toEqual([
      ["tw-front-matter tw-chunk-lead", null],
      ["tw-chunk", "code"],
      ["tw-chunk", "h2"],
      ["tw-chunk", "quote"],
      ["tw-chunk", "rule"],
    ]);
    view.destroy();
  });

  it("the rest of a long note is told what the last chunk's last block keeps", () => {
    const text = noteOf(8, { 0: "# One" });
    const head = parseNoteHead(text, 400);
    expect(head).not.toBeNull();
    const view = viewOf((head as NonNullable<typeof head>).doc);
    const last = view.dom.lastElementChild as HTMLElement;
    expect(last.className).toBe("tw-note-rest");
    expect(last.getAttribute("data-above")).toBe("p");
    expect(marks(view)[0]).toEqual(["tw-chunk", null]);
    view.destroy();
  });

  it("follows edits: a block turned into a heading, a table put in and taken out", () => {
    const view = viewOf(parseNote(noteOf(3)).doc);
    const doc = () => view.state.doc;
    // The last paragraph of the first chunk made a heading.
    const firstChunk = doc().child(0);
    const lastStart = firstChunk.content.size - (firstChunk.lastChild as Node).nodeSize + 2;
    view.dispatch(view.state.tr.setBlockType(lastStart, lastStart, nodes.heading, { level: 3 }));
    expect(marks(view)).toEqual([["tw-chunk", null], ["tw-chunk", "h3"], ["tw-chunk", "p"]]);
    // A table in a quote, put in the middle of the second chunk.
    const table = firstBlock("> | a | b |\n> |---|---|\n> | 1 | 2 |");
    const middle = doc().child(0).nodeSize + 1 + 10 * doc().child(1).child(0).nodeSize;
    view.dispatch(view.state.tr.insert(middle, table));
    expect(marks(view)[1]).toEqual(["tw-chunk tw-chunk-wide", "h3"]);
    view.dispatch(view.state.tr.delete(middle, middle + table.nodeSize));
    expect(marks(view)[1]).toEqual(["tw-chunk", "h3"]);
    // Everything selected and typed over: one chunk, marked as any.
    view.dispatch(view.state.tr.setSelection(TextSelection.create(doc(), 2, doc().content.size - 2)).insertText("x"));
    expect(marks(view)).toEqual([["tw-chunk", null]]);
    view.destroy();
  });
});

describe("a chunk holding a table", () => {
  const chunkOf = (markdown: string) => chunked(parseNote(markdown).doc).firstChild as Node;
  const cases: [string, string, boolean][] = [
    ["a table", "| a |\n|---|\n| 1 |\n", true],
    ["a table in a quote in a list", "- item\n\n  > | a |\n  > |---|\n  > | 1 |\n", true],
    ["a table after many blocks", `${"Text.\n\n".repeat(40)}| a |\n|---|\n| 1 |\n`, true],
    ["text with bars", "Text with a | bar.\n\n`| a |`\n", false],
    ["code holding a table's text", "```\n| a |\n|---|\n```\n", false],
  ];
  it.each(cases)("%s", (_, markdown, wide) => expect(holdsTable(chunkOf(markdown))).toBe(wide));
});
