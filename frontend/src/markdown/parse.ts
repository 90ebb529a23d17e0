// A note's Markdown as a syntax tree with source positions: CommonMark with
// the GFM extensions (tables, task lists, strikethrough, autolinks,
// footnotes), math, YAML front matter and links between notes.
import type { Root } from "mdast";
import { fromMarkdown } from "mdast-util-from-markdown";
import { frontmatterFromMarkdown } from "mdast-util-frontmatter";
import { gfmFromMarkdown } from "mdast-util-gfm";
import { mathFromMarkdown } from "mdast-util-math";
import { frontmatter } from "micromark-extension-frontmatter";
import { gfm } from "micromark-extension-gfm";
import { math } from "micromark-extension-math";
import type { Extension } from "micromark-util-types";
import { parseInSections } from "./sections";
import { wikiLinkFromMarkdown, wikiLinkSyntax } from "./wikiLink";

export const syntaxExtensions = () => [frontmatter(["yaml"]), gfm(), math(), wikiLinkSyntax()];

// One text parsed at once (with extra syntax, such as the labels a section
// of a longer note resolves against).
export function parseWhole(text: string, extensions: readonly Extension[] = []): Root {
  return fromMarkdown(text, {
    extensions: [...syntaxExtensions(), ...extensions],
    mdastExtensions: [frontmatterFromMarkdown(["yaml"]), gfmFromMarkdown(), mathFromMarkdown(), wikiLinkFromMarkdown()],
  });
}

export function parseMarkdown(text: string): Root {
  return parseInSections(text, parseWhole);
}
