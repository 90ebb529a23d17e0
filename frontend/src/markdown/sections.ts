// A long note parsed section by section. The parser's cost grows with the
// square of a note's length (each list or quote it closes moves every event
// read so far), so a long note is cut where a new top-level block begins
// after a blank line, each section parsed on its own, and the trees joined
// with their positions moved to the note's. The result is the tree of the
// whole note parsed at once:
// - a cut is tried only before a line that starts with "#" or a letter,
//   after a blank line: such a line continues no list, quote or paragraph
//   before it, and never opens front matter (front matter at the top is
//   kept whole in the first section);
// - a cut is kept only when the section, read with that line after it, has
//   the line begin a top-level block of its own (an open fence, math block
//   or HTML block takes the line in instead, and the cut moves further on);
// - the labels that link references and footnote calls resolve against are
//   those of the whole note: after a first pass, a section that refers to
//   labels defined elsewhere is read again with them.
import type { Nodes, Root, RootContent } from "mdast";
import type { Construct, Extension, ParseContext, State } from "micromark-util-types";
import type { Point, Position } from "unist";

// Parses one text with the given extra syntax extensions.
export type ParseWhole = (text: string, extensions: readonly Extension[]) => Root;

// The shortest section worth cutting off; a note shorter than two of them is
// parsed whole.
export const SECTION_CHARS = 6000;

interface Labels {
  readonly defined: readonly string[];
  readonly footnotes: readonly string[];
}

const NO_LABELS: Labels = { defined: [], footnotes: [] };

// An extension whose only construct runs once, before anything is read: it
// hands the parser the labels defined elsewhere in the note, and keeps the
// parser so the labels this section defines can be read after.
function labelsExtension(labels: Labels): { extension: Extension; parser(): ParseContext | null } {
  let parser: ParseContext | null = null;
  const construct: Construct = {
    name: "noteLabels",
    tokenize(_effects, _ok, nok): State {
      if (parser === null) {
        parser = this.parser;
        parser.defined.push(...labels.defined);
        if (labels.footnotes.length > 0) (parser.gfmFootnotes ??= []).push(...labels.footnotes);
      }
      return nok;
    },
  };
  return { extension: { document: { null: [construct] } }, parser: () => parser };
}

// Offsets where a cut may go: line starts after a blank line whose first
// character is "#" or a letter.
function candidates(text: string): number[] {
  const found: number[] = [];
  const cut = /(?:\r\n|\r(?!\n)|\n)[ \t]*(?:\r\n|\r(?!\n)|\n)(?=[#\p{L}])/gu;
  for (let match = cut.exec(text); match !== null; match = cut.exec(text)) {
    found.push(match.index + match[0].length);
    cut.lastIndex = match.index + match[0].length;
  }
  return found;
}

function lineEndAfter(text: string, from: number): number {
  const n = text.indexOf("\n", from);
  const r = text.indexOf("\r", from);
  const ends = [n, r].filter((i) => i >= 0);
  return ends.length === 0 ? text.length : Math.min(...ends);
}

// Lines ended in text[from, to) (CR LF, CR or LF each one).
function linesIn(text: string, from: number, to: number): number {
  let lines = 0;
  for (let i = from; i < to; i++) {
    const c = text.charCodeAt(i);
    if (c === 10) lines += 1;
    else if (c === 13 && text.charCodeAt(i + 1) !== 10) lines += 1;
  }
  return lines;
}

interface Section {
  readonly start: number; // offset in the note
  readonly end: number;
  readonly line: number; // its first line's number in the note
  readonly probe: number; // chars of the following line read with it
  children: RootContent[];
  root: Root;
  labels: Labels;
}

function read(text: string, section: Omit<Section, "children" | "root" | "labels">, parse: ParseWhole, labels: Labels) {
  const seeding = labelsExtension(labels);
  const root = parse(text.slice(section.start, section.end + section.probe), [seeding.extension]);
  const parser = seeding.parser();
  const own: Labels = { defined: [...(parser?.defined ?? [])], footnotes: [...(parser?.gfmFootnotes ?? [])] };
  const length = section.end - section.start;
  const next = section.probe === 0 ? root.children.length : root.children.findIndex((c) => c.position?.start.offset === length);
  return { root, children: next < 0 ? null : root.children.slice(0, next), labels: own };
}

function moved(point: Point, lines: number, offset: number): Point {
  return { line: point.line + lines, column: point.column, offset: point.offset === undefined ? undefined : point.offset + offset };
}

function move(node: Nodes, lines: number, offset: number): void {
  if (node.position !== undefined) {
    const position: Position = { start: moved(node.position.start, lines, offset), end: moved(node.position.end, lines, offset) };
    node.position = position;
  }
  if ("children" in node) for (const child of node.children) move(child as Nodes, lines, offset);
}

// The section of `text` from `start` (at line `line`): at least `minimum`
// characters long where a cut holds, else running to the note's end.
function sectionFrom(text: string, cuts: readonly number[], start: number, line: number, parse: ParseWhole, minimum: number): Section {
  let next = 0; // the first candidate not yet passed
  let span = minimum;
  for (;;) {
    while (next < cuts.length && cuts[next] < start + Math.max(1, span)) next++;
    const end = next < cuts.length ? cuts[next] : text.length;
    const probe = end === text.length ? 0 : lineEndAfter(text, end) - end;
    const shape = { start, end, line, probe };
    const got = read(text, shape, parse, NO_LABELS);
    // Front matter may hold blank lines and lines that look like cuts: the
    // first section holds all of it, or else the note has none.
    const frontMatterOpen = start === 0 && /^\uFEFF?---/.test(text) && got.root.children[0]?.type !== "yaml";
    if (got.children !== null && !(frontMatterOpen && end < text.length))
      return { ...shape, children: got.children, root: got.root, labels: got.labels };
    span = Math.max(2 * span, 2 * (end - start)); // an open block: try further on
  }
}

// The sections of `text`, each cut kept only where it holds.
function cutInto(text: string, parse: ParseWhole, minimum: number): Section[] {
  const cuts = candidates(text);
  const sections: Section[] = [];
  let start = 0;
  let line = 1;
  while (start < text.length) {
    const section = sectionFrom(text, cuts, start, line, parse, minimum);
    sections.push(section);
    line += linesIn(text, start, section.end);
    start = section.end;
  }
  return sections;
}

// The beginning of a long note, read on its own: the blocks of its first
// section of at least `minimum` characters, and where the section ends (the
// start of the block after it). They are the blocks the note's tree begins
// with, unless a label defined further on turns text of theirs into a link.
// Null when no cut holds before the note's end.
export function firstSection(text: string, parse: ParseWhole, minimum: number): { readonly end: number; readonly children: RootContent[] } | null {
  const section = sectionFrom(text, candidates(text), 0, 1, parse, minimum);
  return section.end >= text.length ? null : { end: section.end, children: section.children };
}

export function parseInSections(text: string, parse: ParseWhole, minimum = SECTION_CHARS): Root {
  if (text.length < 2 * minimum) return parse(text, []);
  const sections = cutInto(text, parse, minimum);
  if (sections.length === 1) return sections[0].root;
  const defined = new Set(sections.flatMap((s) => s.labels.defined));
  const footnotes = new Set(sections.flatMap((s) => s.labels.footnotes));
  if (defined.size > 0 || footnotes.size > 0) {
    const all: Labels = { defined: [...defined], footnotes: [...footnotes] };
    for (const section of sections) {
      const own = new Set([...section.labels.defined, ...section.labels.footnotes]);
      const complete = all.defined.every((l) => own.has(l)) && all.footnotes.every((l) => own.has(l));
      if (complete || !text.slice(section.start, section.end).includes("[")) continue;
      const again = read(text, section, parse, all);
      // Labels never change where blocks begin; should they, the note is read whole.
      if (again.children === null) return parse(text, []);
      section.children = again.children;
    }
  }
  const children: RootContent[] = [];
  for (const section of sections) {
    for (const child of section.children) move(child, section.line - 1, section.start);
    children.push(...section.children);
  }
  const first = sections[0].root.position;
  const last = sections[sections.length - 1];
  const end = last.root.position?.end;
  return {
    type: "root",
    children,
    position: first === undefined || end === undefined ? undefined : { start: first.start, end: moved(end, last.line - 1, last.start) },
  };
}
