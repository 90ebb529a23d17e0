// A note's Markdown as the rich editor's document, with what the serialiser
// needs to write it back byte for byte: each top-level block (and each item
// of a top-level list) as parsed, its source slice, which block followed it
// and the text between the two; the text before the first block and after
// the last; and the note's dialect.
import type { Nodes, PhrasingContent, Root, RootContent } from "mdast";
import type { Mark, Node } from "prosemirror-model";
import { type Dialect, sniffDialect } from "../../markdown/dialect";
import { parseMarkdown, parseWhole } from "../../markdown/parse";
import { firstSection } from "../../markdown/sections";
import { marks, nodes, schema } from "./schema";

export interface Origin {
  readonly node: Node; // the block as parsed
  readonly source: string; // its bytes
  readonly next: number | null; // the origin of the sibling after it
  readonly gap: string; // the bytes between the two
}

export interface NoteSource {
  readonly text: string;
  readonly doc: Node;
  readonly dialect: Dialect;
  readonly origins: readonly Origin[];
  readonly leading: string;
  readonly trailing: string;
}

const lf = (text: string) => text.replace(/\r\n?/g, "\n");

interface Context {
  readonly text: string;
  readonly origins: Origin[];
}

function sourceOf(ctx: Context, node: Nodes): string {
  const start = node.position?.start.offset ?? 0;
  const end = node.position?.end.offset ?? start;
  return ctx.text.slice(start, end);
}

// The source of a block inside quotes or lists, without the quote marks and
// indentation that its lines after the first carry from their containers.
function nestedSourceOf(ctx: Context, node: Nodes): string {
  const source = sourceOf(ctx, node);
  const width = (node.position?.start.column ?? 1) - 1;
  if (width === 0) return source;
  const prefix = new RegExp(`^[ \\t>]{0,${width}}`);
  return source
    .split("\n")
    .map((line, i) => (i === 0 ? line : line.replace(prefix, "")))
    .join("\n");
}

function textNode(value: string, active: readonly Mark[]): Node[] {
  const text = lf(value);
  return text === "" ? [] : [schema.text(text, active)];
}

function inline(ctx: Context, children: readonly PhrasingContent[], active: readonly Mark[] = []): Node[] {
  return children.flatMap((child) => inlineNode(ctx, child, active));
}

function linkKind(source: string): "inline" | "autolink" | "literal" {
  if (source.startsWith("<")) return "autolink";
  return source.startsWith("[") ? "inline" : "literal";
}

function inlineNode(ctx: Context, node: PhrasingContent, active: readonly Mark[]): Node[] {
  const opaque = () => [nodes.opaque_inline.create({ source: lf(sourceOf(ctx, node)) }, null, active)];
  switch (node.type) {
    case "text":
      return textNode(node.value, active);
    case "emphasis":
      return inline(ctx, node.children, marks.em.create().addToSet(active));
    case "strong":
      return inline(ctx, node.children, marks.strong.create().addToSet(active));
    case "delete":
      return inline(ctx, node.children, marks.strike.create().addToSet(active));
    case "inlineCode":
      return textNode(node.value, marks.code.create().addToSet(active));
    case "link": {
      if (node.children.length === 0) return opaque();
      const link = marks.link.create({ href: node.url, title: node.title ?? null, kind: linkKind(sourceOf(ctx, node)) });
      return inline(ctx, node.children, link.addToSet(active));
    }
    case "image":
      return [nodes.image.create({ src: node.url, alt: node.alt ?? "", title: node.title ?? null }, null, active)];
    case "break":
      return [nodes.hard_break.create({ style: sourceOf(ctx, node).startsWith("\\") ? "\\" : "  " }, null, active)];
    case "inlineMath":
      return [nodes.math_inline.create({ tex: lf(node.value) }, null, active)];
    case "wikiLink":
      return [
        nodes.wiki_link.create(
          { target: node.target, heading: node.heading, alias: node.alias, embed: node.embed },
          null,
          active,
        ),
      ];
    default:
      return opaque();
  }
}

const paragraphOf = (content: Node[]) => nodes.paragraph.create(null, content);

function blocks(ctx: Context, children: readonly RootContent[]): Node[] {
  return children.map((child) => block(ctx, child, null));
}

function fenceOf(source: string): string {
  return /^(`{3,}|~{3,})/.exec(source)?.[1] ?? "    ";
}

function block(ctx: Context, node: RootContent, origin: number | null): Node {
  const attrs = { origin };
  switch (node.type) {
    case "paragraph":
      return nodes.paragraph.create(attrs, inline(ctx, node.children));
    case "heading":
      return nodes.heading.create({ ...attrs, level: node.depth }, inline(ctx, node.children));
    case "thematicBreak":
      return nodes.horizontal_rule.create(attrs);
    case "blockquote":
      return nodes.blockquote.create(attrs, node.children.length ? blocks(ctx, node.children) : [paragraphOf([])]);
    case "list": {
      const source = sourceOf(ctx, node);
      const items = node.children.map((item) => {
        const content = item.children.length ? blocks(ctx, item.children) : [paragraphOf([])];
        return nodes.list_item.create({ checked: item.checked ?? null, origin: null }, content);
      });
      const tight = !node.spread && !node.children.some((item) => item.spread);
      if (!node.ordered) return nodes.bullet_list.create({ ...attrs, marker: source[0], tight }, items);
      const numbers = node.children.map((item) => /^(\d+)/.exec(sourceOf(ctx, item))?.[1]);
      return nodes.ordered_list.create(
        {
          ...attrs,
          start: node.start ?? 1,
          delimiter: /^\d+([.)])/.exec(source)?.[1] ?? ".",
          numbering: numbers.length > 1 && numbers.every((n) => n === numbers[0]) ? "same" : "increment",
          tight,
        },
        items,
      );
    }
    case "code": {
      const info = [node.lang, node.meta].filter((part) => part).join(" ");
      const text = lf(node.value);
      return nodes.code_block.create({ ...attrs, language: info, fence: fenceOf(sourceOf(ctx, node)) }, text ? schema.text(text) : null);
    }
    case "math": {
      const text = lf(node.value);
      return nodes.math_block.create(attrs, text ? schema.text(text) : null);
    }
    case "table": {
      const align = node.align ?? [];
      const rows = node.children.map((row, r) =>
        nodes.table_row.create(
          null,
          row.children.map((cell, c) =>
            (r === 0 ? nodes.table_header : nodes.table_cell).create({ align: align[c] ?? null }, inline(ctx, cell.children)),
          ),
        ),
      );
      return nodes.table.create(attrs, rows);
    }
    default: {
      const text = lf(nestedSourceOf(ctx, node));
      return nodes.opaque_block.create({ ...attrs, kind: node.type }, text ? schema.text(text) : null);
    }
  }
}

// The spans of siblings in the source. A span never starts before the one
// before it ended: a heading underline can take the definitions above it as
// part of its own position.
function spans(ctx: Context, siblings: readonly Nodes[]): { start: number; end: number }[] {
  let end = 0;
  return siblings.map((node) => {
    const start = Math.max(end, node.position?.start.offset ?? end);
    end = Math.max(start, node.position?.end.offset ?? start);
    return { start, end };
  });
}

// `after`: the block that follows the last sibling, when the siblings are
// only the first blocks of the note.
function record(ctx: Context, ids: readonly number[], built: readonly Node[], siblings: readonly Nodes[], after?: Following): void {
  const at = spans(ctx, siblings);
  built.forEach((node, i) => {
    const next = at[i + 1] ?? after;
    ctx.origins[ids[i]] = {
      node,
      source: ctx.text.slice(at[i].start, at[i].end),
      next: i + 1 < ids.length ? ids[i + 1] : (after?.id ?? null),
      gap: next === undefined ? "" : ctx.text.slice(at[i].end, next.start),
    };
  });
}

interface Following {
  readonly id: number;
  readonly start: number;
}

// The top-level blocks, and the items of top-level lists, get origins,
// numbered in the order they are written: the blocks of a note's beginning
// are numbered as in the whole note.
function topLevel(ctx: Context, children: readonly RootContent[], after?: Following): Node[] {
  const ids: number[] = [];
  const built = children.map((child) => {
    const id = ctx.origins.length;
    ctx.origins.length += 1;
    ids.push(id);
    if (child.type === "yaml") {
      const text = lf(child.value);
      return nodes.front_matter.create({ origin: id }, text ? schema.text(text) : null);
    }
    const node = block(ctx, child, id);
    return child.type === "list" ? withItemOrigins(ctx, node, child) : node;
  });
  record(ctx, ids, built, children, after);
  return built;
}

function withItemOrigins(ctx: Context, list: Node, mdast: Extract<RootContent, { type: "list" }>): Node {
  const ids = mdast.children.map((_, i) => ctx.origins.length + i);
  ctx.origins.length += mdast.children.length;
  const items: Node[] = [];
  list.forEach((item, _, i) => items.push(item.type.create({ ...item.attrs, origin: ids[i] }, item.content)));
  record(ctx, ids, items, mdast.children);
  return list.type.create(list.attrs, items);
}

function noteOf(text: string, root: Root, content: Node[], ctx: Context, trailing: string): NoteSource {
  const doc = schema.topNodeType.createAndFill(null, content.length ? content : [paragraphOf([])]);
  if (doc === null) throw new Error("The note does not fit the editor's document.");
  const first = spans(ctx, root.children)[0];
  return {
    text,
    doc,
    dialect: sniffDialect(text, root),
    origins: ctx.origins,
    leading: first === undefined ? text : text.slice(0, first.start),
    trailing,
  };
}

export function parseNote(text: string): NoteSource {
  const root = parseMarkdown(text);
  const ctx: Context = { text, origins: [] };
  const content = topLevel(ctx, root.children);
  const last = spans(ctx, root.children).at(-1);
  return noteOf(text, root, content, ctx, last === undefined ? "" : text.slice(last.end));
}

// From this length on, a note opens with its beginning read and the rest of
// it shown as its source until it has been read.
export const LONG_NOTE_CHARS = 24_000;

// A long note's beginning, at least `minimum` characters of it (and past
// `through`, an offset to be shown): its blocks, and after them one block
// that holds the rest of the note as its bytes. The blocks and their
// origins are those of the whole note (`joinTail` checks it when the rest
// is read). Null for a note that cannot be cut so, or may define a label
// further on that its beginning refers to.
export function parseNoteHead(text: string, minimum: number, through = 0): NoteSource | null {
  if (DEFINITION.test(text)) return null;
  const head = firstSection(text, parseWhole, Math.max(minimum, through + minimum / 2));
  if (head === null || head.children.length === 0) return null;
  const ctx: Context = { text, origins: [] };
  const id = countOrigins(head.children);
  const content = topLevel(ctx, head.children, { id, start: head.end });
  // The text before the rest holds a blank line, so a block written anew
  // before it keeps that text whatever it became (as in the whole note).
  const before = ctx.origins[content[content.length - 1].attrs.origin as number];
  if (before === undefined || !/\n[ \t]*\r?\n/.test(before.gap)) return null;
  const rest = nodes.note_rest.create({ origin: id, source: text.slice(head.end) });
  ctx.origins[id] = { node: rest, source: rest.attrs.source as string, next: null, gap: "" };
  return noteOf(text, { type: "root", children: head.children }, [...content, rest], ctx, "");
}

// A line that may define a link label or a footnote.
const DEFINITION = /^[ \t>]*(?:(?:[-+*]|\d{1,9}[.)])[ \t]+)*\[[^\]\r\n]+\]:/m;

function countOrigins(children: readonly RootContent[]): number {
  return children.reduce((n, child) => n + 1 + (child.type === "list" ? child.children.length : 0), 0);
}

// Markdown's inline content, as nodes to insert (blocks joined by a blank).
export function inlineOf(markdown: string): Node[] {
  const found: Node[] = [];
  parseNote(markdown).doc.forEach((block) => {
    if (found.length > 0) found.push(schema.text(" "));
    if (block.isTextblock) block.forEach((child) => void found.push(child));
    else if (block.textContent) found.push(schema.text(block.textContent));
  });
  return found;
}
