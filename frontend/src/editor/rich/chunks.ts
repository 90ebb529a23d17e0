// The editor holds a note's top-level blocks in chunks of a few dozen: a key
// typed in a long note then walks the short list of chunks and the one chunk
// it changed, in ProseMirror's update and in the page's layout, instead of
// every block of the note. The chunks are the editor's alone: a note is
// parsed, joined and written as its flat run of blocks (front matter first,
// the rest of a long note not yet read last, neither in a chunk), and the
// editor's document is made from that and read back as that.
import type { Node, ResolvedPos } from "prosemirror-model";
import { type Command, EditorState, Plugin, Selection, type Transaction } from "prosemirror-state";
import { InputRule } from "prosemirror-inputrules";
import { canJoin } from "prosemirror-transform";
import { nodes } from "./schema";

// Blocks to a chunk as made; a chunk is split once it holds more than twice
// as many, and joined to a neighbour below a quarter as many.
export const CHUNK_BLOCKS = 64;
const LARGEST = 2 * CHUNK_BLOCKS;
const SMALLEST = CHUNK_BLOCKS / 4;

export const isChunk = (node: Node | null | undefined): boolean => node?.type === nodes.chunk;
const inChunk = (node: Node) => node.type.spec.group === "block";

// The depth of the top-level blocks where `$pos` is: in a chunk or not.
export const topLevelDepth = ($pos: ResolvedPos): number => ($pos.depth >= 1 && isChunk($pos.node(1)) ? 2 : 1);

const flatOf = new WeakMap<Node, Node>();

// Top-level nodes as the editor's document holds them: each run of blocks
// in chunks.
export function inChunks(top: readonly Node[]): Node[] {
  const made: Node[] = [];
  let run: Node[] = [];
  const close = () => {
    for (let at = 0; at < run.length; at += CHUNK_BLOCKS) made.push(nodes.chunk.create(null, run.slice(at, at + CHUNK_BLOCKS)));
    run = [];
  };
  for (const node of top) {
    if (inChunk(node)) run.push(node);
    else {
      close();
      made.push(node);
    }
  }
  close();
  return made;
}

// The editor's document of a flat one.
export function chunked(doc: Node): Node {
  const made = doc.type.create(doc.attrs, inChunks(doc.content.content));
  flatOf.set(made, doc);
  return made;
}

// The flat document of the editor's (the one it was made from while it is
// unchanged); a flat one as it is.
export function flat(doc: Node): Node {
  const known = flatOf.get(doc);
  if (known !== undefined) return known;
  let any = false;
  doc.forEach((child) => void (any ||= isChunk(child)));
  if (!any) return doc;
  const top: Node[] = [];
  doc.forEach((child) => (isChunk(child) ? child.forEach((block) => void top.push(block)) : void top.push(child)));
  const made = doc.type.create(doc.attrs, top);
  flatOf.set(doc, made);
  return made;
}

// The place in the editor's document `doc` of `pos` in its flat document;
// a place between two chunks' blocks is taken as the start of the second.
export function chunkedPos(doc: Node, pos: number): number {
  let at = 0;
  let flatAt = 0;
  for (let i = 0; i < doc.childCount; i++) {
    const child = doc.child(i);
    const inner = isChunk(child) ? child.content.size : child.nodeSize;
    if (pos < flatAt + inner) return at + (isChunk(child) ? 1 : 0) + Math.max(0, pos - flatAt);
    at += child.nodeSize;
    flatAt += inner;
  }
  return Math.min(doc.content.size, at + Math.max(0, pos - flatAt));
}

// The place in the flat document of `pos` in the editor's document `doc`.
export function flatPos(doc: Node, pos: number): number {
  let at = 0;
  let flatAt = 0;
  for (let i = 0; i < doc.childCount; i++) {
    const child = doc.child(i);
    const chunk = isChunk(child);
    const inner = chunk ? child.content.size : child.nodeSize;
    if (pos < at + child.nodeSize) return flatAt + (chunk ? Math.min(inner, Math.max(0, pos - at - 1)) : pos - at);
    at += child.nodeSize;
    flatAt += inner;
  }
  return flatAt;
}

// Where each top-level node of `doc` begins.
function childStarts(doc: Node): number[] {
  const starts: number[] = [];
  doc.forEach((_, offset) => void starts.push(offset));
  return starts;
}

// Steps that bring the chunks of `tr`'s document nearer their bounds, from
// the document's end back, so that each step leaves the places before it as
// they were: top-level blocks outside a chunk (left by a replace of the
// whole document) wrapped in chunks, a chunk too large split evenly, one
// too small joined to its next or its previous neighbour. Whether it added
// any.
function keepChunks(tr: Transaction): boolean {
  const { doc } = tr;
  const starts = childStarts(doc);
  const before = tr.steps.length;
  let changed = -1;
  for (let i = doc.childCount - 1; i >= 0; i--) {
    const child = doc.child(i);
    if (inChunk(child)) {
      let first = i;
      while (first > 0 && inChunk(doc.child(first - 1))) first -= 1;
      // in one chunk: the document holds blocks in chunks or none
      const range = doc.resolve(starts[first]).blockRange(doc.resolve(starts[i] + child.nodeSize));
      if (range !== null) tr.wrap(range, [{ type: nodes.chunk }]);
      changed = first;
      i = first;
      continue;
    }
    if (!isChunk(child)) continue;
    const count = child.childCount;
    if (count > LARGEST) {
      const pieces = Math.ceil(count / CHUNK_BLOCKS);
      const cuts: number[] = [];
      let at = starts[i] + 1;
      child.forEach((block, _, index) => {
        if (index > 0 && Math.floor((index * pieces) / count) !== Math.floor(((index - 1) * pieces) / count)) cuts.push(at);
        at += block.nodeSize;
      });
      for (const cut of cuts.reverse()) tr.split(cut);
      changed = i;
    } else if (count < SMALLEST && doc.childCount > 1) {
      const next = i + 1 < doc.childCount && changed !== i + 1 ? doc.child(i + 1) : null;
      const previous = i > 0 ? doc.child(i - 1) : null;
      if (isChunk(next) && count + (next as Node).childCount <= LARGEST && canJoin(tr.doc, starts[i] + child.nodeSize)) {
        tr.join(starts[i] + child.nodeSize);
        changed = i;
      } else if (isChunk(previous) && count + (previous as Node).childCount <= LARGEST && canJoin(tr.doc, starts[i])) {
        tr.join(starts[i]);
        changed = i - 1;
        i -= 1;
      }
    }
  }
  return tr.steps.length > before;
}

// Keeps the chunks in bounds after every change of the document: a pass
// that wraps leaves a chunk for the next to split, and one that splits a
// small chunk for the next to join.
export function chunkKeeper(): Plugin {
  return new Plugin({
    appendTransaction: (transactions, _old, state) => {
      if (!transactions.some((tr) => tr.docChanged)) return null;
      const tr = state.tr;
      for (let pass = 0; pass < 4 && keepChunks(tr); pass++);
      return tr.docChanged ? tr : null;
    },
  });
}

// The steps joining the chunks from `$from`'s to `$to`'s, and the chunk
// before (after) them when `$from` is in the first (`$to` in the last) block
// of its own: what a command may act on as one run of blocks.
function joinAround(state: EditorState, $from: ResolvedPos, $to: ResolvedPos): Transaction | null {
  const { doc } = state;
  if (doc.childCount < 2) return null;
  let first = Math.min($from.index(0), doc.childCount - 1);
  let last = Math.min($to.index(0), doc.childCount - 1);
  if ($from.depth >= 1 && isChunk($from.node(1)) && $from.index(1) === 0 && first > 0) first -= 1;
  if ($to.depth >= 1 && isChunk($to.node(1)) && $to.index(1) === $to.node(1).childCount - 1 && last < doc.childCount - 1) last += 1;
  if (first === last) return null;
  const starts = childStarts(doc);
  const tr = state.tr;
  for (let i = last; i > first; i--) if (isChunk(doc.child(i - 1)) && isChunk(doc.child(i))) tr.join(starts[i]);
  return tr.docChanged ? tr : null;
}

// The state of the document with the chunks joined, made afresh rather than
// applied, so that no plugin adds steps of its own (a table mended) to what
// runs on it.
const joinedState = (state: EditorState, join: Transaction) =>
  EditorState.create({ doc: join.doc, selection: join.selection, storedMarks: state.storedMarks, plugins: state.plugins });

// What `made` did on the joined document, after the join, as one change of
// `state`'s.
function afterJoin(state: EditorState, join: Transaction, made: Transaction): Transaction {
  const tr = state.tr;
  for (const step of join.steps) tr.step(step);
  for (const step of made.steps) tr.step(step);
  if (made.selectionSet) tr.setSelection(Selection.fromJSON(tr.doc, made.selection.toJSON()));
  if (made.storedMarksSet) tr.setStoredMarks(made.storedMarks);
  if (made.scrolledIntoView) tr.scrollIntoView();
  return tr;
}

// `command` acting on the blocks around the selection as one run, whichever
// chunks hold them: it runs on the document with those chunks joined, and
// what it does is dispatched with the join before it, as one change (the
// keeper then splits what grew too large). Without a join near, it runs as
// it is.
export function acrossChunks(command: Command): Command {
  return (state, dispatch, view) => {
    const join = joinAround(state, state.selection.$from, state.selection.$to);
    if (join === null) return command(state, dispatch, view);
    let done: Transaction | null = null;
    if (!command(joinedState(state, join), (tr) => void (done = tr), view)) return false;
    const made = done as Transaction | null;
    if (dispatch !== undefined && made !== null) dispatch(afterJoin(state, join, made));
    return true;
  };
}

type RuleHandler = (state: EditorState, match: RegExpMatchArray, start: number, end: number, text: string) => Transaction | null;

// An input rule that wraps the block typed in (and joins it to a like block
// before it, a list to a list): at a chunk's first block it runs with the
// chunk before joined, as on the flat note.
export function ruleAcrossChunks(rule: InputRule): InputRule {
  // what the rule was made with, kept on it as the plugin reads it
  const { match, handler, undoable } = rule as unknown as { match: RegExp; handler: RuleHandler; undoable: boolean };
  return new InputRule(
    match,
    (state, found, start, end, text) => {
      const $start = state.doc.resolve(start);
      const join = joinAround(state, $start, $start);
      if (join === null) return handler(state, found, start, end, text);
      const made = handler(joinedState(state, join), found, join.mapping.map(start), join.mapping.map(end), text);
      return made === null ? null : afterJoin(state, join, made);
    },
    { inCode: rule.inCode, inCodeMark: rule.inCodeMark !== false, undoable },
  );
}
