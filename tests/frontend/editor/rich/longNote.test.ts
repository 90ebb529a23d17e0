// A long note opened in two steps — its beginning parsed and shown, the rest
// held as its bytes until read off the page's thread — against the same note
// parsed whole: the same document and origins once joined, the same bytes
// written unchanged, and the same bytes after an edit made before the rest
// came, while it comes in a few blocks at a time, and after.
import { undo } from "@packages/prosemirror-history";
import type { Fragment, Node } from "@packages/prosemirror-model";
import { AllSelection, EditorState, TextSelection } from "@packages/prosemirror-state";
import { chunkedPos, flat, isChunk } from "@src/editor/rich/chunks";
import { LONG_NOTE_CHARS, type NoteSource, parseNote, parseNoteHead } from "@src/editor/rich/fromMarkdown";
import { isRest, joinTail, restFrom, tailOf } from "@src/editor/rich/noteTail";
import { createRichEditor } from "@src/editor/rich/richEditor";
import { serialiseNote } from "@src/editor/rich/toMarkdown";

const HEAD = 8000;

function repeated(block: string, chars = LONG_NOTE_CHARS + 2000): string {
  let out = "";
  for (let n = 0; out.length < chars; n++) out += block.replace(/\{n\}/g, String(n));
  return out;
}

const SECTION = [
  "## Section {n}\n\n",
  "The river runs past the *stone* and the **moss**, with `code` and a [link](https://example.com/{n}).\n",
  "A second line of the same paragraph.\n\n",
  "- first item of list {n}\n- second item with [[Note {n}]]\n- [ ] a task\n- [x] a done task\n\n",
  "```python\ndef f(x):\n    return x * {n}\n```\n\n",
  "> A quoted line.\n\n",
].join("");

const NOTES: Readonly<Record<string, string>> = {
  "headings, lists, tasks, code and quotes": repeated(SECTION),
  "CR LF line ends": repeated(SECTION).replace(/\n/g, "\r\n"),
  "no final line feed": repeated(SECTION).trimEnd(),
  "blank lines at the end": `${repeated(SECTION)}\n\n \n`,
  "front matter with blank lines at the top": `---\ntitle: Long\n\nnotes: many\n---\n\n${repeated(SECTION)}`,
  "a fence open over the first cuts": `\`\`\`\n${repeated("Text {n}\n\n# Not a heading {n}\n\n", HEAD + 3000)}\`\`\`\n\n${repeated(SECTION)}`,
  "tables, one with a row short of cells": repeated("Table {n}\n\n| a | b | c |\n|:--|:-:|--:|\n| 1 | 2 |\n| x | y | z |\n\n"),
  "numbered and nested lists, setext headings": repeated("Part {n}\n=======\n\n1. one\n   - nested *a*\n   - nested b\n2. two\n\n3) other\n\nSub {n}\n---\n\n"),
  "tabs and blanks on the blank lines": repeated(SECTION).replace(/\n\n/g, "\n \t\n"),
};

// Notes read whole: their beginning may refer to a label defined further
// on, or no cut holds (one long block; line ends a cut is not sure of).
const WHOLE: Readonly<Record<string, string>> = {
  "a reference defined at the end": `See [the site][site].\n\n${repeated(SECTION)}[site]: https://example.com\n`,
  "a footnote defined at the end": `Claim[^src].\n\n${repeated(SECTION)}[^src]: The source.\n`,
  "one unclosed fence": `~~~~\n${repeated(SECTION)}`,
  "CR line ends": repeated(SECTION).replace(/\n/g, "\r"),
};

function headOf(text: string): NoteSource {
  const head = parseNoteHead(text, HEAD);
  if (head === null) throw new Error("no head");
  return head;
}

const restSource = (head: NoteSource) => head.doc.lastChild?.attrs.source as string;
const cutOf = (head: NoteSource) => head.text.length - restSource(head).length;

// Types "Zq" at the start of the text of top-level block `index`.
function edited(doc: Node, index: number): Node {
  let at = 0;
  doc.forEach((_, offset, i) => {
    if (i === index) at = offset;
  });
  let place: number | null = null;
  doc.child(index).descendants((node, pos) => {
    if (place === null && node.isTextblock) place = at + 1 + pos + 1;
    return place === null;
  });
  if (doc.child(index).isTextblock) place = at + 1;
  if (place === null) throw new Error(`block ${index} holds no text`);
  const state = EditorState.create({ doc });
  return state.tr.setSelection(TextSelection.create(doc, place)).insertText("Zq").doc;
}

// The document as the editor makes it while the rest comes: the rest put in
// up to block `upTo` of the joined blocks.
function putInUpTo(doc: Node, joined: NonNullable<ReturnType<typeof joinTail>>, upTo: number): Node {
  const blocks = [...joined.blocks.slice(0, upTo), ...(upTo < joined.blocks.length ? [restFrom(joined, upTo)] : [])];
  const state = EditorState.create({ doc });
  const end = doc.content.size;
  return state.tr.replaceWith(end - (doc.lastChild as Node).nodeSize, end, blocks).doc;
}

// Each note read whole, and in two steps, once (a long note takes a while
// to parse on a busy machine).
const readings = new Map<string, { whole: NoteSource; head: NoteSource; joined: ReturnType<typeof joinTail> }>();
function read(text: string) {
  let found = readings.get(text);
  if (found === undefined) {
    const head = headOf(text);
    found = { whole: parseNote(text), head, joined: joinTail(head, tailOf(text, cutOf(head))) };
    readings.set(text, found);
  }
  return found;
}

const SLOW = 60_000;

describe("a long note opened in two steps", () => {
  it.each(Object.entries(NOTES))("%s: the beginning, then the whole, is the note parsed whole", (_, text) => {
    expect(text.length).toBeGreaterThanOrEqual(LONG_NOTE_CHARS);
    const { whole, head, joined } = read(text);
    expect(isRest(head.doc.lastChild)).toBe(true);
    expect(cutOf(head)).toBeGreaterThanOrEqual(HEAD);
    expect(cutOf(head)).toBeLessThan(text.length);
    // the beginning is the whole note's
    head.doc.forEach((block, _, i) => {
      if (!isRest(block)) expect(block.eq(whole.doc.child(i))).toBe(true);
    });
    expect(serialiseNote(head.doc, head)).toBe(text);

    expect(joined).not.toBeNull();
    const note = (joined as NonNullable<typeof joined>).note;
    expect(note.doc.eq(whole.doc)).toBe(true);
    expect(note.dialect).toEqual(whole.dialect);
    expect([note.leading, note.trailing]).toEqual([whole.leading, whole.trailing]);
    expect(note.origins.map(({ source, next, gap }) => ({ source, next, gap }))).toEqual(
      whole.origins.map(({ source, next, gap }) => ({ source, next, gap })),
    );
    expect(serialiseNote(note.doc, note)).toBe(text);
    expect(serialiseNote(head.doc, note)).toBe(text);
  }, SLOW);

  it.each(Object.entries(NOTES))("%s: an edit before the rest is read gives the bytes the whole note's would", (_, text) => {
    const { whole, head, joined } = read(text);
    if (joined === null) throw new Error("not joined");
    const headBlocks = head.doc.childCount - 1;
    // the first block with text, and the last block before the rest
    const indexes = [0, 1, headBlocks - 1].filter((i) => {
      let text = false;
      whole.doc.child(i).descendants((n) => !(text ||= n.isTextblock));
      return text || whole.doc.child(i).isTextblock;
    });
    for (const index of indexes) {
      const expected = serialiseNote(edited(whole.doc, index), whole);
      expect(expected).toContain("Zq");
      const doc = edited(head.doc, index);
      // before the rest is read, and written again once it is
      expect(serialiseNote(doc, head)).toBe(expected);
      expect(serialiseNote(doc, joined.note)).toBe(expected);
      // while it comes, and when it is all in
      for (const upTo of [1, Math.floor(joined.blocks.length / 2), joined.blocks.length])
        expect(serialiseNote(putInUpTo(doc, joined, upTo), joined.note), `block ${index}, ${upTo} put in`).toBe(expected);
    }
  }, SLOW);

  it("drops the rest the person deleted before it was read", () => {
    const { head } = read(NOTES["headings, lists, tasks, code and quotes"]);
    const text = head.text;
    const state = EditorState.create({ doc: head.doc });
    const end = head.doc.content.size;
    const doc = state.tr.delete(end - (head.doc.lastChild as Node).nodeSize, end).doc;
    const kept = serialiseNote(doc, head);
    expect(text.startsWith(kept.trimEnd())).toBe(true);
    expect(kept.length).toBeLessThan(cutOf(head) + 1);
    expect(kept.endsWith("\n")).toBe(true);
  });

  it.each(Object.entries(WHOLE))("%s: read whole", (_, text) => {
    expect(text.length).toBeGreaterThanOrEqual(LONG_NOTE_CHARS);
    expect(parseNoteHead(text, HEAD)).toBeNull();
  }, SLOW);

  it("reads far enough to show the place asked for", () => {
    const text = NOTES["headings, lists, tasks, code and quotes"];
    const place = text.length - 3000;
    const head = parseNoteHead(text, HEAD, place);
    if (head !== null) expect(cutOf(head)).toBeGreaterThan(place);
  }, SLOW);

  it("refuses a rest that does not join its beginning", () => {
    const { head } = read(NOTES["headings, lists, tasks, code and quotes"]);
    const text = head.text;
    // the rest read from another place, or of a text that begins otherwise
    expect(joinTail(head, tailOf(text, cutOf(head) + 1))).toBeNull();
    const other = text.replace("## Section 0\n", "## Section 9\n");
    expect(other.length).toBe(text.length);
    expect(joinTail(head, tailOf(other, cutOf(head)))).toBeNull();
  }, SLOW);
});

// The top-level blocks of a part of the editor's document, those in its
// chunks counted one by one.
function blockCount(content: Fragment): number {
  let count = 0;
  content.forEach((node) => void (count += isChunk(node) ? node.childCount : 1));
  return count;
}

describe("the rich editor on a long note", () => {
  const text = NOTES["headings, lists, tasks, code and quotes"];

  it("shows the beginning, puts the rest in as read without an edit or an undo step, then edits as ever", async () => {
    const parent = document.createElement("div");
    document.body.append(parent);
    const changes: string[] = [];
    const editor = createRichEditor({
      parent,
      text,
      placeholder: "",
      context: {
        resolveNote: () => null,
        resolveFile: () => null,
        openNote: () => {},
        openOutside: () => {},
        assetUrl: () => Promise.resolve(""),
        attachFiles: () => Promise.resolve([]),
        attachClipboardFiles: () => Promise.resolve([]),
        notify: () => {},
      },
      onChange: (written) => changes.push(written.toString()),
    });
    try {
      expect(isRest(editor.view.state.doc.lastChild)).toBe(true);
      // a copy of everything, made before the rest is read, holds all of it
      const all = new AllSelection(editor.view.state.doc).content();
      const copied = editor.view.serializeForClipboard(all);
      expect(copied.text).toContain("return x * 86");
      expect(copied.slice.content.lastChild?.type.name).not.toBe("note_rest");
      expect(blockCount(copied.slice.content)).toBe(parseNote(text).doc.childCount);
      // The rest is read in slices between other work; on a busy machine that
      // takes several times as long as on a quiet one, so the wait is bounded
      // only by the case's own budget.
      await vi.waitFor(() => expect(isRest(editor.view.state.doc.lastChild)).toBe(false), { timeout: SLOW / 2 });
      expect(flat(editor.view.state.doc).eq(parseNote(text).doc)).toBe(true);
      expect(changes).toEqual([]);
      expect(undo(editor.view.state)).toBe(false);
      editor.view.dispatch(editor.view.state.tr.insertText("Zq", chunkedPos(editor.view.state.doc, 4)));
      expect(changes).toHaveLength(1);
      expect(changes[0]).toBe(`## SecZqtion 0${text.slice("## Section 0".length)}`);
    } finally {
      editor.destroy();
      parent.remove();
    }
  }, SLOW);
});
