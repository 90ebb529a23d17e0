// The place of the cursor in the note's Markdown, and back: switching
// between the rich and the source editor keeps it. A place is found by its
// top-level block and the count of the block's own characters before it,
// matched in order against the block's Markdown.
import type { Node } from "prosemirror-model";
import type { NoteSource } from "./fromMarkdown";
import { serialiseNote } from "./toMarkdown";

function blockRanges(doc: Node, note: NoteSource): { text: string; ranges: ({ start: number; end: number } | undefined)[] } {
  const ranges: ({ start: number; end: number } | undefined)[] = [];
  return { text: serialiseNote(doc, note, { ranges }), ranges };
}

// The characters of a block's text before `pos` (inside it).
function textBefore(block: Node, blockStart: number, pos: number): string {
  return block.textBetween(0, Math.max(0, Math.min(block.content.size, pos - blockStart - 1)), "", " ");
}

export function markdownOffset(doc: Node, note: NoteSource, pos: number): number {
  const { text, ranges } = blockRanges(doc, note);
  let index = 0;
  let start = 0;
  doc.forEach((block, offset, i) => {
    if (offset <= pos) {
      index = i;
      start = offset;
    }
  });
  const range = ranges[index] ?? ranges.slice(0, index).reverse().find((r) => r !== undefined);
  if (range === undefined) return 0;
  const wanted = textBefore(doc.child(index), start, pos);
  let at = range.start;
  for (const c of wanted) {
    const found = text.indexOf(c, at);
    if (found < 0 || found >= range.end) break;
    at = found + 1;
  }
  return at;
}

export function documentPlace(doc: Node, note: NoteSource, offset: number): number {
  const { text, ranges } = blockRanges(doc, note);
  let index = -1;
  ranges.forEach((range, i) => {
    if (range !== undefined && range.start <= offset) index = i;
  });
  if (index < 0) return 1;
  const range = ranges[index] as { start: number; end: number };
  const block = doc.child(index);
  let blockStart = 0;
  doc.forEach((_, pos, i) => {
    if (i === index) blockStart = pos;
  });
  // Characters of the block's text found, in order, before the offset.
  const own = block.textBetween(0, block.content.size, "", " ");
  let matched = 0;
  for (let at = range.start; at < Math.min(offset, range.end) && matched < own.length; at++) if (text[at] === own[matched]) matched += 1;
  let pos = blockStart + 1;
  let left = matched;
  block.descendants((node, nodePos) => {
    if (left <= 0) return false;
    if (node.isText) {
      const take = Math.min(left, node.text?.length ?? 0);
      pos = blockStart + 1 + nodePos + take;
      left -= take;
    } else if (node.isLeaf) {
      pos = blockStart + 1 + nodePos + node.nodeSize;
      left -= 1;
    }
    return true;
  });
  return Math.min(pos, doc.content.size);
}
