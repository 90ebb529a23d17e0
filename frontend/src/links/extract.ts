// The links a note's text makes, each with the line it stands on: links
// between notes ("[[target]]", "[[target|shown]]", "[[target#heading]]",
// "![[target]]") and Markdown links and images ("[text](target)"). Links in
// fenced code blocks and code spans are text, not links.
import { wikiLinkParts } from "../markdown/wikiLink";

export interface LinkAt {
  readonly kind: "wiki" | "markdown";
  readonly target: string; // as written (a Markdown target without angle brackets)
  readonly heading: string | null;
  readonly shown: string | null; // the alias, or a Markdown link's text
  readonly embed: boolean;
  readonly offset: number; // where the link starts in the text
  readonly line: number; // from 0
  readonly lineText: string;
  readonly column: number; // where the link starts in its line
  readonly length: number;
}

const LINK =
  /(!?)\[\[([^[\]\n]+)\]\]|(!?)\[([^\]\n]*)\]\(\s*(<[^>\n]*>|[^)\s]+)(?:\s+(?:"[^"\n]*"|'[^'\n]*'|\([^)\n]*\)))?\s*\)/g;
const FENCE_LINE = /^ {0,3}(`{3,}|~{3,})(.*)$/gm;

// The places of the fenced code blocks, as [start, end) of the text.
function fencedBlocks(text: string): [number, number][] {
  if (!text.includes("```") && !text.includes("~~~")) return [];
  const blocks: [number, number][] = [];
  let open: { fence: string; start: number } | null = null;
  for (const match of text.matchAll(FENCE_LINE)) {
    const fence = match[1];
    const at = match.index as number;
    if (open === null) open = { fence, start: at };
    else if (fence[0] === open.fence[0] && fence.length >= open.fence.length && match[2].trim() === "") {
      blocks.push([open.start, at + match[0].length]);
      open = null;
    }
  }
  if (open !== null) blocks.push([open.start, text.length]);
  return blocks;
}

// The line with its code spans blanked out (same length, so places stay).
function withoutCodeSpans(line: string): string {
  return line.replace(/(`+)([\s\S]*?[^`])\1(?!`)/g, (span) => " ".repeat(span.length));
}

export function extractLinks(text: string): LinkAt[] {
  if (!text.includes("[")) return [];
  const blocks = fencedBlocks(text);
  const links: LinkAt[] = [];
  let block = 0;
  let line = 0;
  let counted = 0; // line breaks are counted up to here
  let lineStart = 0;
  let lineText = "";
  let lineEnd = -1;
  let scanned = "";
  for (const match of text.matchAll(LINK)) {
    const at = match.index as number;
    while (block < blocks.length && blocks[block][1] <= at) block++;
    if (block < blocks.length && blocks[block][0] <= at) continue;
    if (at > lineEnd) {
      for (let next = text.indexOf("\n", counted); next !== -1 && next < at; next = text.indexOf("\n", next + 1)) {
        line++;
        lineStart = next + 1;
        counted = next + 1;
      }
      counted = at;
      const end = text.indexOf("\n", at);
      lineEnd = end === -1 ? text.length : end;
      lineText = text.slice(lineStart, lineEnd).replace(/\r$/, "");
      scanned = lineText.includes("`") ? withoutCodeSpans(lineText) : lineText;
    }
    const column = at - lineStart;
    if (scanned !== lineText && scanned.slice(column, column + match[0].length) !== match[0]) continue;
    if (match[2] !== undefined) {
      const parts = wikiLinkParts(match[2]);
      if (parts.target === "" && parts.heading === null) continue;
      links.push({ kind: "wiki", target: parts.target, heading: parts.heading, shown: parts.alias, embed: match[1] === "!", offset: at, line, lineText, column, length: match[0].length });
    } else {
      const written = match[5];
      const target = written.startsWith("<") ? written.slice(1, -1) : written;
      links.push({ kind: "markdown", target, heading: null, shown: match[4], embed: match[3] === "!", offset: at, line, lineText, column, length: match[0].length });
    }
  }
  return links;
}
