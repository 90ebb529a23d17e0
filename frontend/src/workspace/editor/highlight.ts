// How the source editor colours Markdown: headings and strong text bold,
// emphasis in italics, links and code set apart, the syntax marks quiet; code
// in fences takes its language's colours.
import { HighlightStyle } from "@codemirror/language";
import { tags } from "@lezer/highlight";

export const markdownHighlight = HighlightStyle.define([
  { tag: tags.heading1, fontWeight: "700", fontSize: "1.3em" },
  { tag: tags.heading2, fontWeight: "700", fontSize: "1.15em" },
  { tag: [tags.heading3, tags.heading4, tags.heading5, tags.heading6], fontWeight: "700" },
  { tag: tags.strong, fontWeight: "700" },
  { tag: tags.emphasis, fontStyle: "italic" },
  { tag: tags.strikethrough, textDecoration: "line-through" },
  { tag: [tags.link, tags.url], color: "var(--tw-accent)" },
  { tag: [tags.processingInstruction, tags.meta, tags.contentSeparator], color: "var(--tw-muted)" },
  { tag: tags.quote, color: "var(--tw-muted)", fontStyle: "italic" },
  { tag: tags.monospace, color: "#8a4b0f" },
  { tag: tags.keyword, color: "#7a3e9d" },
  { tag: [tags.string, tags.special(tags.string)], color: "#2f7d32" },
  { tag: [tags.number, tags.bool, tags.atom], color: "#a15c00" },
  { tag: tags.comment, color: "var(--tw-muted)", fontStyle: "italic" },
  { tag: [tags.function(tags.variableName), tags.typeName, tags.className], color: "#1f5f99" },
]);
