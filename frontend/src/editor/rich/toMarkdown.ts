// The rich editor's document as the note's Markdown. A block unchanged since
// the note was parsed is written as its source bytes, and so is the text
// between two such neighbours; a changed block is written anew in the note's
// own dialect. The items of a top-level list are treated the same way, so a
// ticked task changes one line.
import type { Node } from "prosemirror-model";
import type { Dialect } from "../../markdown/dialect";
import type { NoteSource } from "./fromMarkdown";
import { escapeLineStarts, inlineMarkdown } from "./inlineMarkdown";

export interface SerialiseOptions {
  // Writes every block anew (the source bytes only for opaque blocks).
  readonly force?: boolean;
  // Filled with where each top-level block (by its index) was written.
  readonly ranges?: ({ start: number; end: number } | undefined)[];
}

interface Writer {
  readonly note: NoteSource;
  readonly dialect: Dialect;
  readonly force: boolean;
}

const withEnding = (text: string, dialect: Dialect) => (dialect.lineEnding === "\n" ? text : text.replace(/\n/g, "\r\n"));

function unchanged(w: Writer, node: Node): string | null {
  if (node.type.name === "note_rest") return node.attrs.source as string;
  if (w.force) return null;
  const origin = node.attrs.origin as number | null;
  if (origin === null || origin === undefined) return null;
  const original = w.note.origins[origin];
  if (original === undefined) return null;
  return original.node === node || original.node.eq(node) ? original.source : null;
}

const CONTAINERS = new Set(["blockquote", "bullet_list", "ordered_list", "list_item"]);

// The text between two written siblings, when they followed one another in
// the note: its own, if both are unchanged, or if it holds a blank line, or
// if neither changed its kind and nothing can run on from the first into the
// second.
function gapBetween(w: Writer, a: Node, b: Node, rewritten: boolean, fallback: string): string {
  const from = a.attrs.origin as number | null;
  const to = b.attrs.origin as number | null;
  if (from === null || to === null || from === undefined || to === undefined) return fallback;
  const original = w.note.origins[from];
  if (original === undefined || original.next !== to) return fallback;
  if (!rewritten || /\n[ \t]*\r?\n/.test(original.gap)) return original.gap;
  if (!original.gap.includes("\n")) return fallback;
  // The rest of a note not yet read stands for the block it begins with.
  const kind = b.type.name === "note_rest" ? w.note.origins[to]?.node.type : b.type;
  const sameKinds = original.node.type === a.type && w.note.origins[to]?.node.type === kind;
  const runsOn = CONTAINERS.has(a.type.name) || (a.type.name === "paragraph" && !interruptsParagraph(b));
  return sameKinds && !runsOn ? original.gap : fallback;
}

// A block written anew starts at the line's start: the indentation before it
// belonged to the bytes it replaces.
const beforeRewritten = (gap: string) => gap.replace(/[ \t]+$/, "");

const isEmptyParagraph = (node: Node) => node.type.name === "paragraph" && node.childCount === 0;

function paragraphText(w: Writer, node: Node): string {
  return escapeLineStarts(inlineMarkdown(node, { dialect: w.dialect, inTable: false }));
}

function heading(w: Writer, node: Node): string {
  const level = node.attrs.level as number;
  const text = inlineMarkdown(node, { dialect: w.dialect, inTable: false });
  if (w.dialect.setext && level <= 2 && text.trim() !== "") {
    const lines = escapeLineStarts(text).split("\n");
    const width = Math.max(3, ...lines.map((line) => line.length));
    return `${lines.join("\n")}\n${(level === 1 ? "=" : "-").repeat(width)}`;
  }
  const oneLine = text.replace(/\n/g, " ").trim().replace(/(^|[^\\])(#+)$/, "$1\\$2");
  return oneLine === "" ? "#".repeat(level) : `${"#".repeat(level)} ${oneLine}`;
}

function codeBlock(w: Writer, node: Node, previous: Node | null): string {
  const text = node.textContent;
  const info = (node.attrs.language as string) ?? "";
  const original = node.attrs.fence as string | null;
  // indented, unless it would read as part of the list before it
  const afterList = previous?.type.name === "bullet_list" || previous?.type.name === "ordered_list";
  if (original === "    " && !afterList && text.trim() !== "" && !/^\n|\n$/.test(text) && info === "")
    return text
      .split("\n")
      .map((line) => (line === "" ? "" : `    ${line}`))
      .join("\n");
  let char = (original && original !== "    " ? original : w.dialect.fence)[0] as "`" | "~";
  if (char === "`" && info.includes("`")) char = "~";
  const inside = text.match(char === "`" ? /^ {0,3}`+/gm : /^ {0,3}~+/gm) ?? [];
  const longest = inside.reduce((n, run) => Math.max(n, run.trim().length), 0);
  const wantedLength = original && original[0] === char ? original.length : w.dialect.fence[0] === char ? w.dialect.fence.length : 3;
  const fence = char.repeat(Math.max(3, wantedLength, longest + 1));
  return `${fence}${info}\n${text === "" ? "" : `${text}\n`}${fence}`;
}

function mathBlock(node: Node): string {
  const text = node.textContent;
  return `$$\n${text === "" ? "" : `${text}\n`}$$`;
}

function table(w: Writer, node: Node): string {
  const rows: string[][] = [];
  const align: (string | null)[] = [];
  node.forEach((row, _, r) => {
    const cells: string[] = [];
    row.forEach((cell) => {
      if (r === 0) align.push(cell.attrs.align as string | null);
      cells.push(inlineMarkdown(cell, { dialect: w.dialect, inTable: true }).replace(/\n/g, " ").trim());
    });
    rows.push(cells);
  });
  const columns = Math.max(1, ...rows.map((cells) => cells.length));
  const line = (cells: string[]) =>
    `| ${Array.from({ length: columns }, (_, i) => cells[i] ?? "").join(" | ")} |`.replace(/ {2}\|/g, " |");
  const delimiter = Array.from({ length: columns }, (_, i) => {
    switch (align[i]) {
      case "left":
        return ":---";
      case "center":
        return ":---:";
      case "right":
        return "---:";
      default:
        return "---";
    }
  });
  return [line(rows[0] ?? []), `| ${delimiter.join(" | ")} |`, ...rows.slice(1).map(line)].join("\n");
}

function prefixLines(text: string, first: string, rest: string): string {
  return text
    .split("\n")
    .map((line, i) => (line === "" ? (i === 0 ? first.trimEnd() : rest.trimEnd()) : (i === 0 ? first : rest) + line))
    .join("\n");
}

// Blocks that may follow a paragraph line without a blank line between.
function interruptsParagraph(node: Node): boolean {
  switch (node.type.name) {
    case "heading":
    case "code_block":
    case "math_block":
    case "blockquote":
    case "bullet_list":
      return true;
    case "ordered_list":
      return node.attrs.start === 1;
    default:
      return false;
  }
}

function children(w: Writer, parent: Node, tight: boolean): string {
  const parts: string[] = [];
  let previous: Node | null = null;
  parent.forEach((child) => {
    if (isEmptyParagraph(child) && parent.childCount > 1) return;
    if (previous !== null)
      parts.push(tight && (previous.type.name !== "paragraph" || interruptsParagraph(child)) ? "\n" : "\n\n");
    parts.push(block(w, child, previous));
    previous = child;
  });
  return parts.join("");
}

function itemMarker(w: Writer, list: Node, index: number, previous: Node | null): string {
  if (list.type.name === "bullet_list") {
    let bullet = (list.attrs.marker as string | null) ?? w.dialect.bullet;
    // Two bullet lists in a row with one marker would read as one list.
    if (previous?.type.name === "bullet_list" && ((previous.attrs.marker as string | null) ?? w.dialect.bullet) === bullet)
      bullet = bullet === "-" ? "*" : "-";
    return bullet;
  }
  let delimiter = (list.attrs.delimiter as string | null) ?? w.dialect.delimiter;
  if (previous?.type.name === "ordered_list" && ((previous.attrs.delimiter as string | null) ?? w.dialect.delimiter) === delimiter)
    delimiter = delimiter === "." ? ")" : ".";
  const start = list.attrs.start as number;
  const numbering = (list.attrs.numbering as string | null) ?? w.dialect.numbering;
  return `${numbering === "same" ? start : start + index}${delimiter}`;
}

function listItem(w: Writer, item: Node, marker: string, tight: boolean): string {
  const checked = item.attrs.checked as boolean | null;
  const task = checked === null ? "" : checked ? `[${w.dialect.tick}] ` : "[ ] ";
  const body = children(w, item, tight);
  const first = `${marker} ${task}`;
  if (body === "") return (marker + " " + task).trimEnd();
  return prefixLines(body, first, " ".repeat(marker.length + 1));
}

function list(w: Writer, node: Node, previous: Node | null, reuseItems: boolean): string {
  const tight = node.attrs.tight as boolean;
  const parts: string[] = [];
  let before: Node | null = null;
  const separator = withEnding(tight ? "\n" : "\n\n", w.dialect);
  node.forEach((item, _, i) => {
    const marker = itemMarker(w, node, i, previous);
    const source = reuseItems ? unchanged(w, item) : null;
    // An item keeps its bytes while its marker is still the one it had.
    const kept = source !== null && source.startsWith(marker) && /^[ \t\r\n]|^$/.test(source.slice(marker.length));
    if (before !== null) {
      const gap = reuseItems ? gapBetween(w, before, item, !kept || unchanged(w, before) === null, separator) : separator;
      parts.push(kept ? gap : beforeRewritten(gap));
    }
    parts.push(kept ? (source as string) : withEnding(listItem(w, item, marker, tight), w.dialect));
    before = item;
  });
  return parts.join("");
}

function block(w: Writer, node: Node, previous: Node | null): string {
  switch (node.type.name) {
    case "paragraph":
      return paragraphText(w, node);
    case "heading":
      return heading(w, node);
    case "blockquote":
      return prefixLines(children(w, node, false), "> ", "> ");
    case "bullet_list":
    case "ordered_list":
      return list(w, node, previous, false);
    case "code_block":
      return codeBlock(w, node, previous);
    case "math_block":
      return mathBlock(node);
    case "front_matter":
      return `---\n${node.textContent === "" ? "" : `${node.textContent}\n`}---`;
    case "horizontal_rule":
      return w.dialect.rule;
    case "table":
      return table(w, node);
    case "opaque_block":
      return node.textContent;
    default:
      return node.textContent;
  }
}

function topLevelBlock(w: Writer, node: Node, previous: Node | null): string {
  if (node.type.name === "bullet_list" || node.type.name === "ordered_list") return list(w, node, previous, !w.force);
  return withEnding(block(w, node, previous), w.dialect);
}

const previousIsRest = (node: Node | null) => node?.type.name === "note_rest";

export function serialiseNote(doc: Node, note: NoteSource, options: SerialiseOptions = {}): string {
  if (doc === note.doc && !options.force && options.ranges === undefined) return note.text;
  const w: Writer = { note, dialect: note.dialect, force: options.force ?? false };
  const separator = w.dialect.lineEnding + w.dialect.lineEnding;
  const parts: string[] = [note.leading];
  let previous: Node | null = null;
  let previousKept = true;
  doc.forEach((child, _, index) => {
    if (isEmptyParagraph(child)) return;
    const source = unchanged(w, child);
    if (previous !== null) parts.push(gapBetween(w, previous, child, source === null || !previousKept, separator));
    if (source === null) parts.push(beforeRewritten(parts.pop() as string));
    const written = source ?? topLevelBlock(w, child, previous);
    if (options.ranges) {
      const start = parts.reduce((n, part) => n + part.length, 0);
      options.ranges[index] = { start, end: start + written.length };
    }
    parts.push(written);
    previous = child;
    previousKept = source !== null;
  });
  // A new note ends with a line feed; any other keeps the end it had (the
  // rest of a note not yet read holds it).
  const trailing = note.text === "" && previous !== null ? w.dialect.lineEnding : previousIsRest(previous) ? "" : note.trailing;
  parts.push(trailing);
  const text = parts.join("");
  // A block that ran to the note's end (a fence never closed) took its line
  // ending with it; a block written anew gives it back.
  return note.text.endsWith("\n") && !text.endsWith("\n") ? text + w.dialect.lineEnding : text;
}
