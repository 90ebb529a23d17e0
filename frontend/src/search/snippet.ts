// What a result shows of its note: a short passage around the first place
// the terms occur, or the note's opening when they matched only its title or
// path, with every occurrence marked; and a title with its matches marked.
// `snippet` reads the whole text; `notePassage` takes where the terms first
// occur from the index and folds only the stretch of text around it, which
// is what a list of results computes for each row it shows.
import { foldWithOrigin, wordStart } from "./fold";
import { type Term, termsExpression } from "./query";
import type { SearchIndex } from "./searchIndex";

export interface Piece {
  readonly text: string;
  readonly hit: boolean;
}

type Range = readonly [number, number];

// Where the terms occur in `text`, as ranges of the original text.
export function occurrences(text: string, terms: readonly Term[]): Range[] {
  if (terms.length === 0 || text === "") return [];
  const { folded, origin } = foldWithOrigin(text);
  const expression = termsExpression(terms);
  const ranges: Range[] = [];
  for (const match of folded.matchAll(expression)) {
    if (match[0].length === 0) continue;
    const start = match.index as number;
    let end = start + match[0].length;
    // A match ending inside a character that folded to several units takes
    // the whole character.
    while (end < folded.length && origin[end] === origin[end - 1]) end++;
    ranges.push([origin[start], origin[end]]);
  }
  return ranges;
}

const collapsed = (text: string) => text.replace(/\s+/gu, " ");

function pieces(text: string, from: number, to: number, ranges: readonly Range[]): Piece[] {
  const out: Piece[] = [];
  let at = from;
  for (const [start, end] of ranges) {
    if (end <= from || start >= to) continue;
    const s = Math.max(start, from);
    const e = Math.min(end, to);
    if (s > at) out.push({ text: collapsed(text.slice(at, s)), hit: false });
    out.push({ text: collapsed(text.slice(s, e)), hit: true });
    at = e;
  }
  if (at < to) out.push({ text: collapsed(text.slice(at, to)), hit: false });
  return out;
}

// The whole (short) text with its matches marked.
export function marked(text: string, terms: readonly Term[]): Piece[] {
  return pieces(text, 0, text.length, occurrences(text, terms));
}

// Where a note's body begins: after its front matter and blank lines.
function bodyStart(text: string): number {
  const front = /^---\r?\n[\s\S]*?\r?\n---(?:\r?\n|$)/.exec(text);
  let at = front === null ? 0 : front[0].length;
  while (at < text.length && /\s/u.test(text[at])) at++;
  return at;
}

export const SNIPPET_WIDTH = 160;
const BEFORE = 48;

export function snippet(text: string, terms: readonly Term[], width = SNIPPET_WIDTH): Piece[] {
  return passage(text, occurrences(text, terms), width);
}

// How far beyond the passage the text is folded: a word the passage's end
// cuts is read whole (up to this length), so it is not taken for a shorter
// one.
const MARGIN = 64;

// The passage `snippet` gives, for a text whose terms first occur at `near`
// (-1 when they do not occur in it).
export function snippetNear(text: string, terms: readonly Term[], near: number, width = SNIPPET_WIDTH): Piece[] {
  const start = near < 0 ? bodyStart(text) : near;
  const low = near < 0 ? start : Math.max(0, near - BEFORE);
  const high = Math.min(text.length, start + width + MARGIN);
  // The stretch may begin inside a word: what it finds before `near` is no
  // occurrence (none lies before the first).
  const ranges = occurrences(text.slice(low, high), terms)
    .map(([s, e]): Range => [s + low, e + low])
    .filter(([s]) => s >= start);
  return passage(text, ranges, width);
}

// The passage of an indexed note, from where the index finds its terms.
export function notePassage(index: SearchIndex, path: string, terms: readonly Term[], width = SNIPPET_WIDTH): Piece[] {
  const text = index.note(path)?.text ?? "";
  const first = index.firstOccurrence(path, terms);
  return snippetNear(text, terms, first < 0 ? -1 : wordStart(text, first), width);
}

function passage(text: string, ranges: readonly Range[], width: number): Piece[] {
  let from = ranges.length === 0 ? bodyStart(text) : Math.max(0, ranges[0][0] - BEFORE);
  // Start and end at a blank where one is near, so no word is cut.
  if (from > 0 && ranges.length > 0) {
    const blank = text.slice(from, ranges[0][0]).search(/\s/u);
    if (blank >= 0) from += blank + 1;
  }
  let to = Math.min(text.length, from + width);
  if (to < text.length) {
    const blank = text.slice(Math.max(from, ranges[0]?.[1] ?? from), to).search(/\s\S*$/u);
    if (blank >= 0) to = Math.max(from, ranges[0]?.[1] ?? from) + blank;
  }
  const out = pieces(text, from, to, ranges);
  if (ranges.length > 0 && from > 0) out.unshift({ text: "… ", hit: false });
  if (to < text.length) out.push({ text: " …", hit: false });
  return trimEnds(out);
}

function trimEnds(list: Piece[]): Piece[] {
  if (list.length === 0) return list;
  list[0] = { ...list[0], text: list[0].text.trimStart() };
  const n = list.length - 1;
  list[n] = { ...list[n], text: list[n].text.trimEnd() };
  return list.filter((piece) => piece.text !== "");
}
