// A board note: plain Markdown with "board: true" in its front matter, each
// level-2 heading a column and the items of the list under it its cards.
// Moving, editing, adding and removing cards are transactions on the note's
// document, so the board writes through the same serialiser as the editor: a
// moved card keeps its bytes, and nothing else of the note changes.
import type { Node } from "prosemirror-model";
import type { EditorState, Transaction } from "prosemirror-state";
import { inlineOf } from "../fromMarkdown";
import { nodes } from "../schema";

export interface BoardCard {
  readonly pos: number; // of the list item
  readonly node: Node;
  readonly checked: boolean | null;
}

export interface BoardColumn {
  readonly title: string;
  readonly headingPos: number;
  readonly list: { readonly pos: number; readonly node: Node } | null;
  readonly cards: readonly BoardCard[];
  readonly end: number; // where the column's blocks end
}

const isList = (node: Node) => node.type === nodes.bullet_list || node.type === nodes.ordered_list;
const isColumnHeading = (node: Node) => node.type === nodes.heading && node.attrs.level === 2;

export function boardOf(doc: Node): BoardColumn[] {
  const columns: { title: string; headingPos: number; list: { pos: number; node: Node } | null; end: number }[] = [];
  doc.forEach((block, pos) => {
    const current = columns[columns.length - 1];
    if (isColumnHeading(block)) columns.push({ title: block.textContent, headingPos: pos, list: null, end: pos + block.nodeSize });
    else if (current !== undefined) {
      if (current.list === null && isList(block)) current.list = { pos, node: block };
      current.end = pos + block.nodeSize;
    }
  });
  return columns.map((column) => {
    const cards: BoardCard[] = [];
    column.list?.node.forEach((item, offset) =>
      cards.push({ pos: (column.list as { pos: number }).pos + 1 + offset, node: item, checked: item.attrs.checked as boolean | null }),
    );
    return { ...column, cards };
  });
}

// The card's Markdown text (its first paragraph).
export function cardText(card: BoardCard): string {
  return card.node.firstChild?.textContent ?? "";
}

function itemOf(markdown: string): Node {
  return nodes.list_item.create(null, nodes.paragraph.create(null, inlineOf(markdown)));
}

// Puts `item` at `index` of the column (a new list under its heading when
// it has none).
function insertCard(tr: Transaction, column: BoardColumn, index: number, item: Node): void {
  if (column.list === null) {
    const at = tr.mapping.map(column.headingPos) + (tr.doc.nodeAt(tr.mapping.map(column.headingPos))?.nodeSize ?? 0);
    tr.insert(at, nodes.bullet_list.create(null, item));
    return;
  }
  const list = column.list;
  let at = list.pos + 1;
  list.node.forEach((child, offset, i) => {
    if (i < index) at = list.pos + 1 + offset + child.nodeSize;
  });
  tr.insert(tr.mapping.map(index === 0 ? list.pos + 1 : at), item);
}

function deleteCard(tr: Transaction, column: BoardColumn, card: BoardCard): void {
  if (column.list !== null && column.list.node.childCount === 1)
    tr.delete(tr.mapping.map(column.list.pos), tr.mapping.map(column.list.pos + column.list.node.nodeSize));
  else tr.delete(tr.mapping.map(card.pos), tr.mapping.map(card.pos + card.node.nodeSize));
}

export function moveCard(state: EditorState, from: { column: number; card: number }, to: { column: number; index: number }): Transaction | null {
  const columns = boardOf(state.doc);
  const source = columns[from.column];
  const card = source?.cards[from.card];
  const target = columns[to.column];
  if (card === undefined || target === undefined) return null;
  if (from.column === to.column && (to.index === from.card || to.index === from.card + 1)) return null;
  const tr = state.tr;
  if (from.column === to.column) {
    // within one list: insert first, then delete the old place
    insertCard(tr, target, to.index, card.node);
    tr.delete(tr.mapping.map(card.pos), tr.mapping.map(card.pos + card.node.nodeSize));
    return tr;
  }
  deleteCard(tr, source, card);
  insertCard(tr, target, to.index, card.node);
  return tr;
}

export function editCard(state: EditorState, column: number, card: number, markdown: string): Transaction | null {
  const found = boardOf(state.doc)[column]?.cards[card];
  const first = found?.node.firstChild;
  if (found === undefined || first === null || first === undefined) return null;
  if (first.textContent === markdown) return null;
  const start = found.pos + 1;
  return state.tr.replaceWith(start, start + first.nodeSize, nodes.paragraph.create(first.attrs, inlineOf(markdown)));
}

export function addCard(state: EditorState, column: number, markdown: string): Transaction | null {
  const target = boardOf(state.doc)[column];
  if (target === undefined || markdown.trim() === "") return null;
  const tr = state.tr;
  insertCard(tr, target, target.cards.length, itemOf(markdown.trim()));
  return tr;
}

export function removeCard(state: EditorState, column: number, card: number): Transaction | null {
  const source = boardOf(state.doc)[column];
  const found = source?.cards[card];
  if (found === undefined) return null;
  const tr = state.tr;
  deleteCard(tr, source, found);
  return tr;
}

export function addColumn(state: EditorState, title: string): Transaction | null {
  const name = title.trim();
  if (name === "") return null;
  return state.tr.insert(state.doc.content.size, nodes.heading.create({ level: 2 }, inlineOf(name)));
}

export function toggleCard(state: EditorState, column: number, card: number): Transaction | null {
  const found = boardOf(state.doc)[column]?.cards[card];
  if (found === undefined || found.checked === null) return null;
  return state.tr.setNodeMarkup(found.pos, undefined, { ...found.node.attrs, checked: !found.checked });
}
