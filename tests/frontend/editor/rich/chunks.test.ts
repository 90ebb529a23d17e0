// The editor's chunks of top-level blocks, against the flat document the
// note is parsed to as the oracle: the same document read back and every
// place mapped both ways; edits keeping the chunks in bounds and the blocks
// as they would be flat; commands at the chunks' edges doing what they do
// on the flat document, undone in one step.
import { baseKeymap } from "@packages/prosemirror-commands";
import { history, undo } from "@packages/prosemirror-history";
import type { Node } from "@packages/prosemirror-model";
import { type Command, EditorState, TextSelection, type Transaction } from "@packages/prosemirror-state";
import { CHUNK_BLOCKS, acrossChunks, chunkKeeper, chunked, chunkedPos, flat, flatPos, isChunk } from "@src/editor/rich/chunks";
import { richCommand } from "@src/editor/rich/commands";
import { parseNote, parseNoteHead } from "@src/editor/rich/fromMarkdown";
import { nodes, schema } from "@src/editor/rich/schema";
import { serialiseNote } from "@src/editor/rich/toMarkdown";

// The kinds of block in the notes made below, in turn.
const PARAGRAPH = 0;
const HEADING = 1;
const QUOTE = 3;
const KINDS = [(n: number) => `Paragraph ${n} with *marks*.`, (n: number) => `## Heading ${n}`, (n: number) => `- item ${n}\n- more ${n}`, (n: number) => `> quote ${n}`];

// A note of `count` blocks of those kinds, each saying its number, block
// `at` of kind `kind`.
function noteOf(count: number, front = false, at = 0, kind = PARAGRAPH): string {
  const blocks = Array.from({ length: count }, (_, n) => KINDS[(n - at + kind + 4 * count) % KINDS.length](n));
  return `${front ? "---\ntitle: x\n---\n\n" : ""}${blocks.join("\n\n")}\n`;
}

const plugins = [history(), chunkKeeper()];

// Every top-level node a chunk but front matter first and the rest last;
// every chunk within its bounds, and none so small that it could have been
// joined to a neighbour.
function expectChunksInBounds(doc: Node): void {
  const sizes: number[] = [];
  doc.forEach((child, _, i) => {
    if (child.type === nodes.front_matter) expect(i).toBe(0);
    else if (child.type === nodes.note_rest) expect(i).toBe(doc.childCount - 1);
    else {
      expect(isChunk(child)).toBe(true);
      sizes.push(child.childCount);
    }
  });
  for (const [i, size] of sizes.entries()) {
    expect(size).toBeGreaterThan(0);
    expect(size).toBeLessThanOrEqual(2 * CHUNK_BLOCKS);
    if (size < CHUNK_BLOCKS / 4) {
      for (const neighbour of [sizes[i - 1], sizes[i + 1]]) if (neighbour !== undefined) expect(size + neighbour).toBeGreaterThan(2 * CHUNK_BLOCKS);
    }
  }
}

// The top-level block `index` of a flat document, and where its text starts.
function textStart(doc: Node, index: number): number {
  let start = 0;
  doc.forEach((_, offset, i) => void (i === index && (start = offset)));
  if (doc.child(index).isTextblock) return start + 1;
  let found = -1;
  doc.child(index).descendants((node, pos) => {
    if (found < 0 && node.isTextblock) found = start + 1 + pos + 1;
    return found < 0;
  });
  return found;
}

describe("a note held in chunks", () => {
  const cases: [string, string][] = [
    ["a short note", noteOf(3)],
    ["blocks to fill two chunks and a bit", noteOf(2 * CHUNK_BLOCKS + 5)],
    ["front matter before the blocks", noteOf(CHUNK_BLOCKS + 1, true)],
    ["front matter alone", "---\na: 1\n---\n"],
    ["an empty note", ""],
  ];
  it.each(cases)("%s: reads back as the note, every place mapped both ways", (_, text) => {
    const note = parseNote(text);
    const doc = chunked(note.doc);
    doc.check();
    expect(flat(doc)).toBe(note.doc);
    expect(serialiseNote(flat(doc), note)).toBe(text);
    for (let pos = 0; pos <= note.doc.content.size; pos++) {
      const inChunks = chunkedPos(doc, pos);
      expect(flatPos(doc, inChunks)).toBe(pos);
      const $flat = note.doc.resolve(pos);
      if ($flat.parent.inlineContent) {
        expect(doc.resolve(inChunks).parent).toBe($flat.parent);
        expect(doc.resolve(inChunks).parentOffset).toBe($flat.parentOffset);
      }
    }
  });

  it("keeps the rest of a long note last, outside the chunks", () => {
    const text = noteOf(400);
    const head = parseNoteHead(text, 5000);
    expect(head).not.toBeNull();
    const doc = chunked((head as NonNullable<typeof head>).doc);
    doc.check();
    expect(doc.lastChild?.type).toBe(nodes.note_rest);
    expect(serialiseNote(flat(doc), head as NonNullable<typeof head>)).toBe(text);
  });
});

// An edit made on the editor's document and on the flat one.
type Edit = (state: EditorState, toEditor: (flatPos: number) => number) => Transaction;

describe("edits keep the chunks in bounds", () => {
  const paragraph = (n: number) => nodes.paragraph.create(null, schema.text(`new ${n}`));
  const cases: [string, number, Edit][] = [
    [
      "a chunk grown past twice its size by new paragraphs is split",
      CHUNK_BLOCKS + 2,
      (state, at) => state.tr.insert(at(textStart(parseNote(noteOf(CHUNK_BLOCKS + 2)).doc, 10) - 1), Array.from({ length: 2 * CHUNK_BLOCKS }, (_, n) => paragraph(n))),
    ],
    [
      "a chunk left with a few blocks is joined to its neighbour",
      2 * CHUNK_BLOCKS,
      (state, at) => {
        const doc = parseNote(noteOf(2 * CHUNK_BLOCKS)).doc;
        return state.tr.delete(at(textStart(doc, 2) - 1), at(textStart(doc, CHUNK_BLOCKS - 2) - 1));
      },
    ],
    [
      "the whole document replaced by blocks outside any chunk",
      3 * CHUNK_BLOCKS,
      (state) => state.tr.replaceWith(0, state.doc.content.size, Array.from({ length: 3 * CHUNK_BLOCKS }, (_, n) => paragraph(n))),
    ],
    ["everything deleted", 2 * CHUNK_BLOCKS, (state) => state.tr.delete(0, state.doc.content.size)],
    [
      "a range from one chunk's middle to another's",
      3 * CHUNK_BLOCKS,
      (state, at) => {
        const doc = parseNote(noteOf(3 * CHUNK_BLOCKS)).doc;
        return state.tr.delete(at(textStart(doc, CHUNK_BLOCKS / 2) + 3), at(textStart(doc, 2 * CHUNK_BLOCKS + 3) + 2));
      },
    ],
  ];
  it.each(cases)("%s", (_, count, edit) => {
    const note = parseNote(noteOf(count));
    const flatState = EditorState.create({ doc: note.doc });
    const expected = flatState.apply(edit(flatState, (pos) => pos)).doc;
    const state = EditorState.create({ doc: chunked(note.doc), plugins });
    const kept = state.apply(edit(state, (pos) => chunkedPos(state.doc, pos)));
    kept.doc.check();
    expectChunksInBounds(kept.doc);
    expect(flat(kept.doc).eq(expected)).toBe(true);
    expect(serialiseNote(flat(kept.doc), note)).toBe(serialiseNote(expected, note));
  });
});

describe("random edits on a note in chunks", () => {
  // A seeded generator, so that a failing round can be run again.
  function generator(seed: number): (below: number) => number {
    let state = seed;
    return (below) => {
      state = (state * 48271) % 2147483647;
      return state % below;
    };
  }

  it.each([1, 2, 3, 4, 5, 6])("seed %i: 150 edits leave the same blocks as on the flat note, chunks in bounds", (seed) => {
    const pick = generator(seed);
    const note = parseNote(noteOf(3 * CHUNK_BLOCKS, true));
    let flatState = EditorState.create({ doc: note.doc });
    let state = EditorState.create({ doc: chunked(note.doc), plugins });
    // Places in the blocks' text (the front matter's left alone: there is
    // only one), and the top-level blocks' starts, in the flat document.
    const places = (doc: Node) => {
      const found: number[] = [];
      doc.descendants((node, pos) => {
        if (node.isTextblock && node.type !== nodes.front_matter) for (let at = 0; at <= node.content.size; at++) found.push(pos + 1 + at);
        return !node.isTextblock;
      });
      return found;
    };
    const boundaries = (doc: Node) => {
      const found: number[] = [];
      doc.forEach((node, offset) => void (node.type !== nodes.front_matter && found.push(offset)));
      return found;
    };
    const edits: ((doc: Node) => (tr: Transaction, at: (pos: number) => number) => void)[] = [
      (doc) => {
        const at = boundaries(doc);
        const pos = at[pick(at.length)];
        const count = 1 + pick(3 * CHUNK_BLOCKS);
        const made = Array.from({ length: count }, (_, n) => nodes.paragraph.create(null, schema.text(`new ${n}`)));
        return (tr, to) => void tr.insert(to(pos), made);
      },
      (doc) => {
        const at = places(doc);
        const [a, b] = [at[pick(at.length)], at[pick(at.length)]].sort((x, y) => x - y);
        return (tr, to) => void tr.delete(to(a), to(b));
      },
      (doc) => {
        const at = places(doc);
        const pos = at[pick(at.length)];
        return (tr, to) => void tr.split(to(pos));
      },
      (doc) => {
        const at = places(doc);
        const pos = at[pick(at.length)];
        return (tr, to) => void tr.insertText("typed", to(pos));
      },
    ];
    for (let round = 0; round < 150; round++) {
      const edit = edits[pick(edits.length)](flatState.doc);
      const flatTr = flatState.tr;
      edit(flatTr, (pos) => pos);
      flatState = flatState.apply(flatTr);
      const tr = state.tr;
      const doc = state.doc;
      edit(tr, (pos) => chunkedPos(doc, pos));
      state = state.apply(tr);
      state.doc.check();
      expectChunksInBounds(state.doc);
      expect(flat(state.doc).eq(flatState.doc), `round ${round}`).toBe(true);
    }
    expect(serialiseNote(flat(state.doc), note)).toBe(serialiseNote(flatState.doc, note));
  });
});

// Commands at the edge between the first two chunks, on a note whose first
// block in the second chunk is of kind `kind`: the cursor at the text's start
// of block `edge + from` (at its end with `atEnd`), or a selection from there
// to the text of block `edge + to`.
const BACKSPACE = baseKeymap.Backspace as Command;
const DELETE = baseKeymap.Delete as Command;
const ENTER = baseKeymap.Enter as Command;

describe("commands across the chunks' edges", () => {
  const edge = CHUNK_BLOCKS;
  const cases: [string, Command, number, number, number | null, boolean][] = [
    ["Backspace at a chunk's first paragraph, a quote before it", BACKSPACE, PARAGRAPH, 0, null, false],
    ["Backspace at a chunk's first heading, a paragraph before it", BACKSPACE, HEADING, 0, null, false],
    ["Backspace at a chunk's first quote, a list before it", BACKSPACE, QUOTE, 0, null, false],
    ["Delete at the end of a chunk's last block", DELETE, PARAGRAPH, -1, null, true],
    ["Delete at the end of a chunk's last block, a heading after it", DELETE, HEADING, -1, null, true],
    ["Enter at the start of a chunk's first block", ENTER, PARAGRAPH, 0, null, false],
    ["no quote for a quote that starts a chunk", richCommand({ name: "quote" }), QUOTE, 0, null, false],
    ["a bullet list over blocks in two chunks", richCommand({ name: "bulletList" }), HEADING, -1, 0, false],
    ["a quote over blocks in two chunks", richCommand({ name: "quote" }), HEADING, -3, 1, false],
    ["a heading over blocks in two chunks", richCommand({ name: "heading", level: 3 }), PARAGRAPH, -4, 4, false],
    ["bold over text in two chunks", richCommand({ name: "bold" }), PARAGRAPH, -4, 0, false],
  ];
  it.each(cases)("%s", (_, command, kind, from, to, atEnd) => {
    const note = parseNote(noteOf(2 * CHUNK_BLOCKS + 8, false, edge, kind));
    const base = note.doc;
    const start = textStart(base, edge + from);
    const head = atEnd ? start + base.resolve(start).parent.content.size : start;
    const anchor = to === null ? head : textStart(base, edge + to) + 3;

    const flatState = EditorState.create({ doc: base, selection: TextSelection.create(base, head, anchor) });
    let flatAfter: EditorState | null = null;
    expect(command(flatState, (tr) => void (flatAfter = flatState.apply(tr)))).toBe(true);
    const expected = flatAfter as unknown as EditorState;

    const doc = chunked(base);
    const state = EditorState.create({ doc, plugins, selection: TextSelection.create(doc, chunkedPos(doc, head), chunkedPos(doc, anchor)) });
    let after: EditorState | null = null;
    expect(acrossChunks(command)(state, (tr) => void (after = state.apply(tr)))).toBe(true);
    const done = after as unknown as EditorState;
    done.doc.check();
    expectChunksInBounds(done.doc);
    expect(flat(done.doc).eq(expected.doc)).toBe(true);
    expect(serialiseNote(flat(done.doc), note)).toBe(serialiseNote(expected.doc, note));
    expect(flatPos(done.doc, done.selection.head)).toBe(expected.selection.head);
    let undone: EditorState | null = null;
    expect(undo(done, (tr) => void (undone = done.apply(tr)))).toBe(true);
    expect(flat((undone as unknown as EditorState).doc).eq(base)).toBe(true);
  });

  it.each([7, 8, 9])("seed %i: commands at random places near the edges do what they do on the flat note", (seed) => {
    let state = seed;
    const pick = (below: number) => (state = (state * 48271) % 2147483647) % below;
    const commands: Command[] = [
      BACKSPACE,
      DELETE,
      ENTER,
      richCommand({ name: "bulletList" }),
      richCommand({ name: "orderedList" }),
      richCommand({ name: "quote" }),
      richCommand({ name: "heading", level: 2 }),
      richCommand({ name: "codeBlock" }),
    ];
    const note = parseNote(noteOf(3 * CHUNK_BLOCKS, false));
    const base = note.doc;
    const doc = chunked(base);
    // the text places of the blocks within three of an edge, in the flat document
    const near: number[] = [];
    base.forEach((block, offset, index) => {
      if (Math.min(index % CHUNK_BLOCKS, CHUNK_BLOCKS - (index % CHUNK_BLOCKS)) > 3) return;
      block.descendants((node, pos) => {
        if (node.isTextblock) for (let at = 0; at <= node.content.size; at++) near.push(offset + 1 + pos + 1 + at);
        return !node.isTextblock;
      });
      if (block.isTextblock) for (let at = 0; at <= block.content.size; at++) near.push(offset + 1 + at);
    });
    for (let round = 0; round < 120; round++) {
      const command = commands[pick(commands.length)];
      const head = near[pick(near.length)];
      const anchor = pick(3) === 0 ? near[Math.min(near.length - 1, near.indexOf(head) + pick(40))] : head;
      const flatState = EditorState.create({ doc: base, selection: TextSelection.create(base, anchor, head) });
      let expected: Node | null = null;
      const flatDone = command(flatState, (tr) => void (expected = tr.doc));
      const chunkedState = EditorState.create({ doc, plugins, selection: TextSelection.create(doc, chunkedPos(doc, anchor), chunkedPos(doc, head)) });
      let after: EditorState | null = null;
      const done = acrossChunks(command)(chunkedState, (tr) => void (after = chunkedState.apply(tr)));
      expect(done, `round ${round}`).toBe(flatDone);
      if (!done) continue;
      const made = (after as unknown as EditorState).doc;
      made.check();
      expectChunksInBounds(made);
      expect(flat(made).eq(expected as unknown as Node), `round ${round}`).toBe(true);
    }
  });

  it("runs a command as it is away from the edges", () => {
    const note = parseNote(noteOf(2 * CHUNK_BLOCKS, false, 9, HEADING));
    const doc = chunked(note.doc);
    const at = chunkedPos(doc, textStart(note.doc, 9));
    const state = EditorState.create({ doc, plugins, selection: TextSelection.create(doc, at) });
    let tr: Transaction | null = null;
    expect(acrossChunks(BACKSPACE)(state, (t) => void (tr = t))).toBe(true);
    // one step: the heading's text joined to the paragraph before it, in the first chunk
    expect((tr as unknown as Transaction).steps).toHaveLength(1);
    expect((tr as unknown as Transaction).doc.childCount).toBe(doc.childCount);
  });
});
