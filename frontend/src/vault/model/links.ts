// Links of a note's text as the vault model needs them: Markdown links and
// images (with their targets' places in the text) and wiki links.
import { baseName } from "./layout";

export interface MarkdownLink {
  readonly target: string; // as written, without angle brackets
  readonly start: number; // where the target begins in the text
  readonly end: number;
}

const MARKDOWN_LINK = /!?\[[^\]\n]*\]\(\s*(<[^>\n]*>|[^)\s]+)/g;
const WIKI_LINK = /!?\[\[([^\]\n|#]+)(?:[#|][^\]\n]*)?\]\]/g;

export function markdownLinks(text: string): MarkdownLink[] {
  const links: MarkdownLink[] = [];
  for (const match of text.matchAll(MARKDOWN_LINK)) {
    const written = match[1];
    const bracketed = written.startsWith("<");
    const start = (match.index as number) + match[0].length - written.length + (bracketed ? 1 : 0);
    const target = bracketed ? written.slice(1, -1) : written;
    links.push({ target, start, end: start + target.length });
  }
  return links;
}

export const wikiLinkTargets = (text: string) => [...text.matchAll(WIKI_LINK)].map((m) => m[1].trim());

// Replaces the targets `change` maps to a new text; the others stay.
export function replaceMarkdownTargets(text: string, change: (target: string) => string | null): string {
  let out = "";
  let at = 0;
  for (const link of markdownLinks(text)) {
    const next = change(link.target);
    if (next === null || next === link.target) continue;
    out += text.slice(at, link.start) + next;
    at = link.end;
  }
  return out + text.slice(at);
}

function decoded(target: string): string {
  try {
    return decodeURI(target);
  } catch {
    return target;
  }
}

// The vault path a Markdown link target of the note at `notePath` names, or
// null for an outside address.
export function resolveMarkdownTarget(notePath: string, target: string): string | null {
  if (/^[a-z][a-z0-9+.-]*:/i.test(target) || target.startsWith("#")) return null;
  const path = decoded(target.split("#")[0].split("?")[0]);
  if (path === "") return null;
  const parts = path.startsWith("/") ? [] : notePath.split("/").slice(0, -1);
  for (const part of path.split("/")) {
    if (part === "" || part === ".") continue;
    if (part === "..") {
      if (parts.length === 0) return null;
      parts.pop();
    } else parts.push(part);
  }
  return parts.join("/");
}

// Every vault path the note's links name, wiki links matched by path or by
// file name among `candidates`.
export function linkedPaths(notePath: string, text: string, candidates: readonly string[]): Set<string> {
  const found = new Set<string>();
  for (const link of markdownLinks(text)) {
    const path = resolveMarkdownTarget(notePath, link.target);
    if (path !== null) found.add(path);
  }
  for (const target of wikiLinkTargets(text)) {
    const match = candidates.includes(target) ? target : candidates.find((c) => baseName(c) === target);
    if (match !== undefined) found.add(match);
  }
  return found;
}

function relativeTarget(notePath: string, path: string): string {
  const from = notePath.split("/").slice(0, -1);
  const to = path.split("/");
  let common = 0;
  while (common < from.length && common < to.length - 1 && from[common] === to[common]) common++;
  return [...Array(from.length - common).fill(".."), ...to.slice(common)].join("/");
}

// The new texts of the notes whose links name `from`, once it is `to`: the
// Markdown targets that resolve to it, and wiki links by its path or name
// (a Markdown note's name also without its extension).
export function linkRewrites(notes: readonly { path: string; text: string }[], from: string, to: string): Map<string, string> {
  const rewrites = new Map<string, string>();
  const stem = (path: string) => baseName(path).replace(/\.(md|markdown)$/i, "");
  const wikiNew = new Map([
    [from, to],
    [baseName(from), baseName(to)],
    [stem(from), stem(to)],
  ]);
  for (const note of notes) {
    let text = replaceMarkdownTargets(note.text, (target) => {
      if (resolveMarkdownTarget(note.path, target) !== from) return null;
      const plain = target.startsWith("/") ? "/" + to : relativeTarget(note.path, to);
      return /%[0-9a-f]{2}/i.test(target) ? encodeURI(plain) : plain;
    });
    text = text.replace(WIKI_LINK, (whole, target: string) => {
      const next = wikiNew.get(target.trim());
      return next === undefined ? whole : whole.replace(target, next);
    });
    if (text !== note.text) rewrites.set(note.path, text);
  }
  return rewrites;
}
