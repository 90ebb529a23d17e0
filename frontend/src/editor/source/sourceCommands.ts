// The formatting commands as edits of the Markdown text in the source
// editor: block commands change the prefixes of the selected lines (and undo
// themselves when every line has the prefix already), mark commands wrap or
// unwrap the selection in delimiters.
import type { EditorCommand } from "../commands";

export interface TextEdit {
  readonly from: number;
  readonly to: number;
  readonly insert: string;
}

export interface SourceResult {
  readonly edits: readonly TextEdit[]; // in the original text's offsets, in order
  readonly anchor: number; // the selection after the edits
  readonly head: number;
}

interface Lines {
  readonly from: number; // start of the first selected line
  readonly to: number; // end of the last (before its line ending)
  readonly lines: string[];
}

function selectedLines(text: string, from: number, to: number): Lines {
  const start = text.lastIndexOf("\n", from - 1) + 1;
  let end = text.indexOf("\n", to > from && text[to - 1] === "\n" ? to - 1 : to);
  if (end < 0) end = text.length;
  if (end > start && text[end - 1] === "\r") end -= 1;
  return { from: start, to: end, lines: text.slice(start, end).split("\n").map((l) => l.replace(/\r$/, "")) };
}

const HEADING = /^#{1,6}[ \t]+|^#{1,6}$/;
const QUOTE = /^>[ \t]?/;
const BULLET = /^[ \t]*[-*+][ \t]+(?!\[[ xX]\][ \t])/;
const TASK = /^[ \t]*[-*+][ \t]+\[[ xX]\][ \t]+/;
const ORDERED = /^[ \t]*\d{1,9}[.)][ \t]+/;
const LIST = /^[ \t]*(?:[-*+][ \t]+(?:\[[ xX]\][ \t]+)?|\d{1,9}[.)][ \t]+)/;

// Replaces the lines, keeping the selection on the same text.
function rewriteLines(text: string, from: number, to: number, change: (lines: string[]) => string[]): SourceResult {
  const range = selectedLines(text, from, to);
  const crlf = text.slice(range.from, range.to).includes("\r\n");
  const next = change(range.lines).join(crlf ? "\r\n" : "\n");
  const delta = next.length - (range.to - range.from);
  const empty = from === to;
  return {
    edits: [{ from: range.from, to: range.to, insert: next }],
    anchor: empty ? Math.max(range.from, from + delta) : range.from,
    head: empty ? Math.max(range.from, from + delta) : range.to + delta,
  };
}

function togglePrefix(lines: string[], has: RegExp, prefix: (i: number) => string): string[] {
  const content = lines.filter((line) => line.trim() !== "");
  const all = content.length > 0 && content.every((line) => has.test(line));
  let n = 0;
  return lines.map((line) => {
    if (line.trim() === "" && content.length > 0) return line;
    const bare = line.replace(all ? has : LIST, "").replace(HEADING, "");
    return all ? bare : prefix(n++) + bare;
  });
}

function heading(level: number) {
  return (lines: string[]) => {
    const marker = "#".repeat(level);
    const all = lines.every((line) => new RegExp(`^${marker}(?:[ \\t]|$)`).test(line));
    return lines.map((line) => {
      const bare = line.replace(HEADING, "");
      return all || line.trim() === "" ? bare : `${marker} ${bare}`;
    });
  };
}

const DELIMITERS: Readonly<Record<string, string>> = { bold: "**", italic: "*", strike: "~~", code: "`" };

function wrap(text: string, from: number, to: number, delimiter: string): SourceResult {
  const d = delimiter.length;
  const inner = text.slice(from, to);
  // already wrapped, the delimiters outside the selection or inside it
  if (text.slice(from - d, from) === delimiter && text.slice(to, to + d) === delimiter && !(delimiter === "*" && text[from - d - 1] === "*"))
    return { edits: [{ from: from - d, to: from, insert: "" }, { from: to, to: to + d, insert: "" }], anchor: from - d, head: to - d };
  if (inner.length >= 2 * d && inner.startsWith(delimiter) && inner.endsWith(delimiter))
    return { edits: [{ from, to, insert: inner.slice(d, inner.length - d) }], anchor: from, head: to - 2 * d };
  return {
    edits: [{ from, to, insert: delimiter + inner + delimiter }],
    anchor: from + d,
    head: to + d,
  };
}

function codeBlock(text: string, from: number, to: number): SourceResult {
  const range = selectedLines(text, from, to);
  const before = text.lastIndexOf("\n", range.from - 2) + 1;
  const lineBefore = range.from > 0 ? text.slice(before, range.from - 1).replace(/\r$/, "") : null;
  const afterEnd = text.indexOf("\n", range.to + 1);
  const lineAfter = range.to < text.length ? text.slice(range.to + 1, afterEnd < 0 ? text.length : afterEnd).replace(/\r$/, "") : null;
  if (lineBefore !== null && /^(`{3,}|~{3,})/.test(lineBefore) && lineAfter !== null && /^(`{3,}|~{3,})\s*$/.test(lineAfter)) {
    const end = afterEnd < 0 ? text.length : afterEnd + 1;
    return {
      edits: [
        { from: before, to: range.from, insert: "" },
        { from: range.to, to: Math.min(end, text.length), insert: afterEnd < 0 ? "" : "\n" },
      ],
      anchor: range.from - (range.from - before),
      head: range.to - (range.from - before),
    };
  }
  const body = range.lines.join("\n");
  const fence = "`".repeat(Math.max(3, ...(body.match(/`+/g) ?? []).map((run) => run.length + 1)));
  return {
    edits: [{ from: range.from, to: range.to, insert: `${fence}\n${body}\n${fence}` }],
    anchor: range.from + fence.length + 1,
    head: range.from + fence.length + 1 + body.length,
  };
}

function clearMarks(text: string, from: number, to: number): SourceResult {
  const inner = text.slice(from, to);
  const bare = inner.replace(/(\*\*|__|~~)(.+?)\1/gs, "$2").replace(/(\*|_)(\S(?:.*?\S)?)\1/gs, "$2").replace(/`([^`]+)`/g, "$1");
  return { edits: [{ from, to, insert: bare }], anchor: from, head: from + bare.length };
}

export function sourceCommand(text: string, from: number, to: number, command: EditorCommand): SourceResult {
  switch (command.name) {
    case "heading":
      return rewriteLines(text, from, to, heading(command.level));
    case "paragraph":
      return rewriteLines(text, from, to, (lines) => lines.map((line) => line.replace(HEADING, "")));
    case "bold":
    case "italic":
    case "strike":
    case "code":
      return wrap(text, from, to, DELIMITERS[command.name]);
    case "quote":
      return rewriteLines(text, from, to, (lines) => {
        const all = lines.filter((l) => l.trim() !== "").every((l) => QUOTE.test(l));
        return lines.map((line) => (all ? line.replace(QUOTE, "") : `> ${line}`.replace(/^> $/, ">")));
      });
    case "codeBlock":
      return codeBlock(text, from, to);
    case "bulletList":
      return rewriteLines(text, from, to, (lines) => togglePrefix(lines, BULLET, () => "- "));
    case "orderedList":
      return rewriteLines(text, from, to, (lines) => togglePrefix(lines, ORDERED, (i) => `${i + 1}. `));
    case "taskList":
      return rewriteLines(text, from, to, (lines) => togglePrefix(lines, TASK, () => "- [ ] "));
    case "clearMarks":
      return clearMarks(text, from, to);
  }
}
