// Inline content as Markdown in the note's dialect: text escaped only where
// it would otherwise read as syntax, marks as delimiters (blanks at a mark's
// edge moved outside it), code spans with enough backticks, links, pictures,
// links between notes, math and opaque source as it was.
import type { Mark, Node } from "prosemirror-model";
import type { Dialect } from "../../markdown/dialect";

export interface InlineContext {
  readonly dialect: Dialect;
  readonly inTable: boolean;
}

interface Segment {
  node: Node | null; // an inline atom or a hard break; null for text
  text: string;
  marks: readonly Mark[];
  raw?: string; // written as it stands
}

const isBlank = (c: string | undefined) => c === " " || c === "\t" || c === "\n";
const isWordChar = (c: string | undefined) => c !== undefined && /[\p{L}\p{N}]/u.test(c);
const ASCII_PUNCTUATION = /[!-/:-@[-`{-~]/;
const WRAPPING = new Set(["strong", "em", "strike"]);
const MARK_ORDER = ["link", "strong", "em", "strike", "code"];

// Text of a segment (outside code) escaped; `before` and `after` are the
// characters around it, when known.
function escapeText(text: string, ctx: InlineContext, before: string | undefined, after: string | undefined): string {
  let out = "";
  for (let i = 0; i < text.length; i++) {
    const c = text[i];
    const prev = i > 0 ? text[i - 1] : before;
    const next = i + 1 < text.length ? text[i + 1] : after;
    switch (c) {
      case "\\":
        out += i === text.length - 1 || next === "\n" || ASCII_PUNCTUATION.test(next ?? "") ? "\\\\" : c;
        break;
      case "\n":
        // a line ending from a character reference, where a blank line would end the paragraph
        out += next === "\n" || (i === text.length - 1 && after === "\n") ? "&#10;" : c;
        break;
      case "*":
        out += isBlank(prev) && isBlank(next) ? c : "\\*";
        break;
      case "_":
        out += isWordChar(prev) && isWordChar(next) ? c : "\\_";
        break;
      case "`":
      case "~":
      case "$":
      case "[":
      case "]":
        out += "\\" + c;
        break;
      case "<":
        out += next !== undefined && /[A-Za-z/!?]/.test(next) ? "\\<" : c;
        break;
      case "&":
        out += /^&(?:#\d{1,7}|#[xX][0-9a-fA-F]{1,6}|[A-Za-z][A-Za-z0-9]{0,31});/.test(text.slice(i)) ? "\\&" : c;
        break;
      case "|":
        out += ctx.inTable ? "\\|" : c;
        break;
      case "!":
        out += next === "[" ? "\\!" : c;
        break;
      case "@":
        // would join the words around it into an e-mail address
        out += prev !== undefined && /[\w.+-]/.test(prev) && isWordChar(next) ? "&#64;" : c;
        break;
      default:
        out += c;
    }
  }
  return out;
}

function codeSpan(text: string, inTable: boolean): string {
  const runs = text.match(/`+/g) ?? [];
  const longest = runs.reduce((n, run) => Math.max(n, run.length), 0);
  const fence = "`".repeat(longest + 1);
  const pad = text.startsWith("`") || text.endsWith("`") || (text.startsWith(" ") && text.endsWith(" ") && text.trim() !== "");
  const body = inTable ? text.replace(/\|/g, "\\|") : text;
  return pad ? `${fence} ${body} ${fence}` : `${fence}${body}${fence}`;
}

function mathSpan(tex: string): string {
  const runs = tex.match(/\$+/g) ?? [];
  const fence = "$".repeat(runs.reduce((n, run) => Math.max(n, run.length), 0) + 1);
  const pad = tex.startsWith("$") || tex.endsWith("$") || (tex.startsWith(" ") && tex.endsWith(" ") && tex.trim() !== "");
  return pad ? `${fence} ${tex} ${fence}` : `${fence}${tex}${fence}`;
}

export function linkDestination(url: string): string {
  if (url === "") return "<>";
  let depth = 0;
  let balanced = true;
  for (const c of url) {
    if (c === "(") depth += 1;
    else if (c === ")" && --depth < 0) balanced = false;
  }
  if (/[\s<>]/.test(url) || !balanced || depth !== 0) return `<${url.replace(/[<>\n]/g, (c) => encodeURIComponent(c))}>`;
  return url.replace(/\\(?=[!-/:-@[-`{-~])/g, "\\\\");
}

export function linkTitle(title: string | null): string {
  return title === null || title === "" ? "" : ` "${title.replace(/\\/g, "\\\\").replace(/"/g, '\\"')}"`;
}

function wikiLink(node: Node, inTable: boolean): string {
  const { target, heading, alias, embed } = node.attrs as { target: string; heading: string | null; alias: string | null; embed: boolean };
  const bar = inTable ? "\\|" : "|";
  return `${embed ? "!" : ""}[[${target}${heading !== null ? `#${heading}` : ""}${alias !== null ? `${bar}${alias}` : ""}]]`;
}

const sameMarks = (a: readonly Mark[], b: readonly Mark[]) => a.length === b.length && a.every((m, i) => m.eq(b[i]));

// The parent's children as segments: code runs joined, blanks at the edges of
// wrapping marks given only the marks the neighbour shares.
function segmentsOf(parent: Node): Segment[] {
  const raw: Segment[] = [];
  parent.forEach((child) => {
    if (child.isText) {
      const last = raw[raw.length - 1];
      if (last && last.node === null && sameMarks(last.marks, child.marks)) last.text += child.text ?? "";
      else raw.push({ node: null, text: child.text ?? "", marks: child.marks });
    } else raw.push({ node: child, text: "", marks: child.marks });
  });
  const out: Segment[] = [];
  raw.forEach((segment, i) => {
    const code = segment.marks.some((m) => m.type.name === "code");
    if (segment.node !== null || code) return out.push(segment);
    const lead = /^[ \t\n]*/.exec(segment.text)?.[0] ?? "";
    const rest = segment.text.slice(lead.length);
    const trail = /[ \t\n]*$/.exec(rest)?.[0] ?? "";
    const middle = rest.slice(0, rest.length - trail.length);
    const shared = (other: Segment | undefined) =>
      segment.marks.filter((m) => !WRAPPING.has(m.type.name) || (other?.marks.some((o) => o.eq(m)) ?? false));
    if (lead) out.push({ node: null, text: lead, marks: shared(raw[i - 1]) });
    if (middle) out.push({ node: null, text: middle, marks: segment.marks });
    if (trail) out.push({ node: null, text: trail, marks: shared(raw[i + 1]) });
    if (!lead && !middle && !trail) out.push(segment);
  });
  return out;
}

function firstChar(segment: Segment | undefined): string | undefined {
  if (segment === undefined) return undefined;
  if (segment.raw !== undefined) return segment.raw[0];
  if (segment.node === null) return segment.marks.some((m) => m.type.name === "link") ? "[" : segment.text[0];
  switch (segment.node.type.name) {
    case "hard_break":
      return "\n";
    case "opaque_inline":
      return (segment.node.attrs.source as string)[0];
    case "image":
      return "!";
    case "wiki_link":
      return segment.node.attrs.embed ? "!" : "[";
    default:
      return "x";
  }
}
const lastChar = (segment: Segment | undefined): string | undefined =>
  segment === undefined ? undefined : segment.node === null ? segment.text[segment.text.length - 1] : "x";

// Links written as their own address ("<https://…>", or a bare address in
// the text) stay so while their text is still that address.
function bareLinks(segments: Segment[]): Segment[] {
  const out: Segment[] = [];
  for (let i = 0; i < segments.length; i++) {
    const link = segments[i].marks.find((m) => m.type.name === "link");
    const kind = link?.attrs.kind as string | undefined;
    if (link === undefined || kind === "inline") {
      out.push(segments[i]);
      continue;
    }
    let end = i;
    while (end + 1 < segments.length && segments[end + 1].marks.some((m) => m.eq(link))) end += 1;
    const run = segments.slice(i, end + 1);
    const shown = run.map((s) => s.text).join("");
    const href = link.attrs.href as string;
    const plain = run.every((s) => s.node === null && s.marks.length === 1);
    const fits =
      plain &&
      (kind === "autolink"
        ? shown === href || `mailto:${shown}` === href
        : href === shown || href.endsWith(`//${shown}`) || href === `mailto:${shown}`);
    if (fits) out.push({ node: null, text: shown, marks: [], raw: kind === "autolink" ? `<${shown}>` : shown });
    else for (const s of run) out.push({ ...s, marks: s.marks.map((m) => (m.eq(link) ? m.type.create({ ...m.attrs, kind: "inline" }) : m)) });
    i = end;
  }
  return out;
}

export function inlineMarkdown(parent: Node, ctx: InlineContext): string {
  const segments = bareLinks(segmentsOf(parent));
  const stack: { mark: Mark; close: string }[] = [];
  let out = "";
  const runEnd = (mark: Mark, from: number) => {
    let end = from;
    while (end + 1 < segments.length && segments[end + 1].marks.some((m) => m.eq(mark))) end += 1;
    return end;
  };
  // "_" cannot open or close inside a word; such a mark takes "*".
  const delimiter = (mark: Mark, at: number): string => {
    const name = mark.type.name;
    if (name === "strike") return "~~";
    const wanted = name === "strong" ? ctx.dialect.strong : ctx.dialect.emphasis;
    if (wanted[0] !== "_") return wanted;
    const after = firstChar(segments[runEnd(mark, at) + 1]);
    return isWordChar(out[out.length - 1]) || isWordChar(after) ? wanted.replace(/_/g, "*") : wanted;
  };
  // Marks already open stay outermost; of the new ones, the one that lasts
  // longer goes outside.
  const rank = (mark: Mark, at: number) => {
    const open = stack.findIndex((entry) => entry.mark.eq(mark));
    return open >= 0 ? open - 1e9 : -runEnd(mark, at) * 8 + MARK_ORDER.indexOf(mark.type.name);
  };
  segments.forEach((segment, i) => {
    const wanted = segment.marks
      .filter((m) => m.type.name !== "code")
      .sort((a, b) => rank(a, i) - rank(b, i));
    let keep = 0;
    while (keep < stack.length && keep < wanted.length && stack[keep].mark.eq(wanted[keep])) keep += 1;
    while (stack.length > keep) out += (stack.pop() as { close: string }).close;
    for (const mark of wanted.slice(keep)) {
      if (mark.type.name === "link") {
        out += "[";
        stack.push({ mark, close: `](${linkDestination(mark.attrs.href as string)}${linkTitle(mark.attrs.title as string | null)})` });
      } else {
        const d = delimiter(mark, i);
        out += d;
        stack.push({ mark, close: d });
      }
    }
    if (segment.raw !== undefined) out += segment.raw;
    else if (segment.marks.some((m) => m.type.name === "code")) out += codeSpan(segment.text, ctx.inTable);
    else if (segment.node === null)
      out += escapeText(segment.text.replace(/[ \t]+\n/g, "\n"), ctx, lastChar(segments[i - 1]), firstChar(segments[i + 1]));
    else out += atom(segment.node, ctx, i === segments.length - 1);
  });
  while (stack.length > 0) out += (stack.pop() as { close: string }).close;
  return out;
}

function atom(node: Node, ctx: InlineContext, last: boolean): string {
  switch (node.type.name) {
    case "hard_break":
      if (last) return "";
      if (ctx.inTable) return " ";
      return ((node.attrs.style as string | null) ?? ctx.dialect.hardBreak) === "  " ? "  \n" : "\\\n";
    case "image":
      return `![${escapeText(node.attrs.alt as string, ctx, undefined, undefined)}](${linkDestination(node.attrs.src as string)}${linkTitle(node.attrs.title as string | null)})`;
    case "wiki_link":
      return wikiLink(node, ctx.inTable);
    case "math_inline":
      return mathSpan(node.attrs.tex as string);
    case "opaque_inline":
      return node.attrs.source as string;
    default:
      return node.textContent;
  }
}

// Lines of a paragraph whose start would read as a block of its own.
export function escapeLineStarts(text: string): string {
  const lines = text.split("\n");
  return lines
    .map((line, i) => {
      // blanks at a line's start are markup; as text they are references
      const bare = line.replace(/^[ \t]+/, (blanks) => blanks.replace(/ /g, "&#32;").replace(/\t/g, "&#9;"));
      if (/^#{1,6}(?:[ \t]|$)/.test(bare) || /^>/.test(bare) || /^[-+*](?:[ \t]|$)/.test(bare)) return "\\" + bare;
      if (/^[-=]+[ \t]*$/.test(bare) && i > 0) return "\\" + bare;
      if (/^([-_*])([ \t]*\1){2,}[ \t]*$/.test(bare)) return "\\" + bare;
      const ordered = /^(\d{1,9})([.)])(?=[ \t]|$)/.exec(bare);
      if (ordered) return `${ordered[1]}\\${bare.slice(ordered[1].length)}`;
      return bare;
    })
    .join("\n");
}
