// The rest of a long note, read after its beginning is shown: what the
// reader (off the page's thread) sends back — the whole note's blocks from
// the cut on, as JSON, with the origins of every block — and how the page
// joins it to the beginning it parsed itself. Nothing here touches a view.
import type { Node } from "prosemirror-model";
import type { Dialect } from "../../markdown/dialect";
import { type NoteSource, type Origin, parseNote } from "./fromMarkdown";
import { nodes, schema } from "./schema";

export interface NoteTail {
  // The blocks from the first one at or after the cut, each as JSON.
  readonly blocks: readonly string[];
  // Where each of them starts in the note.
  readonly starts: readonly number[];
  // Every origin of the whole note but its node (the node is in `blocks`,
  // or the beginning's own).
  readonly origins: readonly Omit<Origin, "node">[];
  readonly dialect: Dialect;
  readonly trailing: string;
}

// Reads the whole note and keeps what lies from `cut` on.
export function tailOf(text: string, cut: number): NoteTail {
  const note = parseNote(text);
  const blocks: string[] = [];
  const starts: number[] = [];
  let at = note.leading.length;
  note.doc.forEach((block) => {
    const origin = note.origins[block.attrs.origin as number];
    if (origin === undefined) return; // an empty note's paragraph
    if (at >= cut) {
      blocks.push(JSON.stringify(block.toJSON()));
      starts.push(at);
    }
    at += origin.source.length + origin.gap.length;
  });
  return {
    blocks,
    starts,
    origins: note.origins.map(({ source, next, gap }) => ({ source, next, gap })),
    dialect: note.dialect,
    trailing: note.trailing,
  };
}

export interface JoinedNote {
  // The whole note, its beginning's blocks those `head` parsed.
  readonly note: NoteSource;
  // The blocks that take the rest's place, in order, and where each starts.
  readonly blocks: readonly Node[];
  readonly starts: readonly number[];
}

const sameOrigin = (a: Omit<Origin, "node">, b: Omit<Origin, "node">) => a.source === b.source && a.next === b.next && a.gap === b.gap;

// The whole note from its beginning and the rest as read. Null when the two
// disagree (the beginning read alone is not how the whole note begins).
export function joinTail(head: NoteSource, tail: NoteTail): JoinedNote | null {
  const last = head.doc.lastChild;
  if (last?.type !== nodes.note_rest) return null;
  const restId = last.attrs.origin as number;
  const cut = head.text.length - (last.attrs.source as string).length;
  const blocks = tail.blocks.map((json) => schema.nodeFromJSON(JSON.parse(json)));
  if (blocks.length === 0 || tail.starts[0] !== cut || blocks[0].attrs.origin !== restId) return null;
  for (let id = 0; id < restId; id++) {
    const own = head.origins[id];
    if (own === undefined || tail.origins[id] === undefined || !sameOrigin(own, tail.origins[id])) return null;
  }
  const origins: Origin[] = head.origins.slice(0, restId);
  const place = (node: Node) => {
    const id = node.attrs.origin as number;
    const meta = tail.origins[id];
    if (meta !== undefined) origins[id] = { node, ...meta };
  };
  for (const block of blocks) {
    place(block);
    if (block.type === nodes.bullet_list || block.type === nodes.ordered_list) block.forEach(place);
  }
  if (origins.length !== tail.origins.length) return null;
  for (let id = 0; id < origins.length; id++) if (origins[id] === undefined) return null;
  const content = [...head.doc.content.content.slice(0, -1), ...blocks];
  const note: NoteSource = {
    text: head.text,
    doc: head.doc.type.create(head.doc.attrs, content),
    dialect: tail.dialect,
    origins,
    leading: head.leading,
    trailing: tail.trailing,
  };
  return { note, blocks, starts: tail.starts };
}

// A rest that begins with block `index` of `joined.blocks`: the note's bytes
// from there to its end.
export function restFrom(joined: JoinedNote, index: number): Node {
  return nodes.note_rest.create({ origin: joined.blocks[index].attrs.origin as number, source: joined.note.text.slice(joined.starts[index]) });
}

export const isRest = (node: Node | null | undefined) => node?.type === nodes.note_rest;
