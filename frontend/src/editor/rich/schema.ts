// The rich editor's document: what a note's Markdown holds, as ProseMirror
// nodes and marks. Every block carries `origin`, the number of the parsed
// block it came from (null for a block the user made), so the serialiser can
// write an unchanged block as its source bytes. Whatever this schema does not
// model (HTML, footnotes, reference definitions, …) is an opaque node holding
// its source.
import { type DOMOutputSpec, type Node, type NodeSpec, Schema } from "prosemirror-model";
import { tableNodes } from "prosemirror-tables";

const origin = { origin: { default: null } };

const blockOf = (tag: string, extra: NodeSpec = {}): NodeSpec => ({
  group: "block",
  attrs: { ...origin },
  parseDOM: [{ tag }],
  toDOM: () => [tag, 0],
  ...extra,
});

const tables = tableNodes({
  tableGroup: "block",
  cellContent: "inline*",
  cellAttributes: {
    align: {
      default: null,
      getFromDOM: (dom) => (dom as HTMLElement).style.textAlign || null,
      setDOMAttr: (value, attrs) => {
        if (value) attrs.style = `text-align: ${String(value)}`;
      },
    },
  },
});
tables.table = { ...tables.table, attrs: { ...origin } };

const codeText = (tag: string, className: string, attrs: NodeSpec["attrs"] = {}): NodeSpec => ({
  content: "text*",
  marks: "",
  code: true,
  defining: true,
  attrs: { ...origin, ...attrs },
  parseDOM: [{ tag: `${tag}.${className}`, preserveWhitespace: "full" }],
  toDOM: () => [tag, { class: className }, 0],
});

export const schema = new Schema({
  nodes: {
    // A note's blocks run flat; in the editor they are held in chunks.
    doc: { content: "front_matter? (block+ note_rest? | chunk+ note_rest? | note_rest)" },
    chunk: {
      content: "block+",
      selectable: false,
      parseDOM: [{ tag: "div.tw-chunk" }],
      toDOM: () => ["div", { class: "tw-chunk" }, 0],
    },
    paragraph: blockOf("p", { content: "inline*" }),
    heading: {
      ...blockOf("h1"),
      content: "inline*",
      defining: true,
      attrs: { ...origin, level: { default: 1 } },
      parseDOM: [1, 2, 3, 4, 5, 6].map((level) => ({ tag: `h${level}`, attrs: { level } })),
      toDOM: (node): DOMOutputSpec => [`h${node.attrs.level as number}`, 0],
    },
    blockquote: blockOf("blockquote", { content: "block+", defining: true }),
    bullet_list: {
      ...blockOf("ul"),
      content: "list_item+",
      attrs: { ...origin, marker: { default: null }, tight: { default: true } },
    },
    ordered_list: {
      ...blockOf("ol"),
      content: "list_item+",
      attrs: { ...origin, start: { default: 1 }, delimiter: { default: null }, numbering: { default: null }, tight: { default: true } },
      parseDOM: [{ tag: "ol", getAttrs: (dom) => ({ start: Number((dom as HTMLElement).getAttribute("start") ?? 1) }) }],
      toDOM: (node): DOMOutputSpec => ["ol", { start: node.attrs.start as number }, 0],
    },
    list_item: {
      content: "block+",
      defining: true,
      attrs: { ...origin, checked: { default: null } },
      parseDOM: [{ tag: "li" }],
      toDOM: (node): DOMOutputSpec =>
        node.attrs.checked === null ? ["li", 0] : ["li", { class: "tw-task", "data-checked": String(node.attrs.checked) }, 0],
    },
    code_block: { ...codeText("pre", "tw-code", { language: { default: "" }, fence: { default: null } }), group: "block" },
    math_block: { ...codeText("pre", "tw-math-source"), group: "block" },
    front_matter: codeText("pre", "tw-front-matter"),
    opaque_block: { ...codeText("pre", "tw-opaque"), group: "block", attrs: { ...origin, kind: { default: "html" } } },
    horizontal_rule: { group: "block", attrs: { ...origin }, parseDOM: [{ tag: "hr" }], toDOM: () => ["hr"] },
    // The rest of a long note while it is being read: its bytes, shown as
    // they are, written as they were; only ever last, and made by nothing
    // but the open of a note.
    note_rest: {
      atom: true,
      selectable: false,
      attrs: { ...origin, source: { default: "" } },
      leafText: (node) => node.attrs.source as string,
      // Drawn as room for its lines: laying out so much text at once would
      // hold the first frame of the note.
      toDOM: (node): DOMOutputSpec => ["div", { class: "tw-note-rest", style: `height: ${linesOf(node.attrs.source as string) * 1.6}em` }],
    },
    ...tables,
    text: { group: "inline" },
    hard_break: {
      inline: true,
      group: "inline",
      selectable: false,
      attrs: { style: { default: null } },
      parseDOM: [{ tag: "br" }],
      toDOM: () => ["br"],
    },
    image: {
      inline: true,
      group: "inline",
      draggable: true,
      attrs: { src: { default: "" }, alt: { default: "" }, title: { default: null } },
      parseDOM: [
        {
          tag: "img[src]",
          getAttrs: (dom) => ({ src: (dom as HTMLElement).getAttribute("src"), alt: (dom as HTMLElement).getAttribute("alt") ?? "", title: (dom as HTMLElement).getAttribute("title") }),
        },
      ],
      toDOM: (node): DOMOutputSpec => ["img", { src: node.attrs.src as string, alt: node.attrs.alt as string, title: node.attrs.title as string | null }],
    },
    wiki_link: {
      inline: true,
      group: "inline",
      atom: true,
      attrs: { target: { default: "" }, heading: { default: null }, alias: { default: null }, embed: { default: false } },
      // Copied within the editor, a link keeps its parts.
      parseDOM: [{ tag: "span[data-wiki-link]", getAttrs: (dom) => wikiLinkAttrs((dom as HTMLElement).dataset.wikiLink) }],
      toDOM: (node): DOMOutputSpec => ["span", { class: "tw-wiki-link", "data-wiki-link": JSON.stringify(node.attrs) }, wikiLinkLabel(node)],
    },
    math_inline: {
      inline: true,
      group: "inline",
      atom: true,
      attrs: { tex: { default: "" } },
      parseDOM: [{ tag: "span[data-tex]", getAttrs: (dom) => ({ tex: (dom as HTMLElement).dataset.tex ?? "" }) }],
      toDOM: (node): DOMOutputSpec => ["span", { class: "tw-math-inline", "data-tex": node.attrs.tex as string }, node.attrs.tex as string],
    },
    opaque_inline: {
      inline: true,
      group: "inline",
      atom: true,
      attrs: { source: { default: "" } },
      parseDOM: [{ tag: "code[data-source]", priority: 60, getAttrs: (dom) => ({ source: (dom as HTMLElement).dataset.source ?? "" }) }],
      toDOM: (node): DOMOutputSpec => ["code", { class: "tw-opaque-inline", "data-source": node.attrs.source as string }, node.attrs.source as string],
    },
  },
  marks: {
    link: {
      attrs: { href: { default: "" }, title: { default: null }, kind: { default: "inline" } },
      inclusive: false,
      parseDOM: [{ tag: "a[href]", getAttrs: (dom) => ({ href: (dom as HTMLElement).getAttribute("href") ?? "" }) }],
      toDOM: (mark): DOMOutputSpec => ["a", { href: mark.attrs.href as string, class: "tw-link", title: mark.attrs.href as string }, 0],
    },
    strong: { parseDOM: [{ tag: "strong" }, { tag: "b" }], toDOM: () => ["strong", 0] },
    em: { parseDOM: [{ tag: "em" }, { tag: "i" }], toDOM: () => ["em", 0] },
    strike: { parseDOM: [{ tag: "del" }, { tag: "s" }], toDOM: () => ["del", 0] },
    code: { parseDOM: [{ tag: "code" }], toDOM: () => ["code", 0] },
  },
});

function linesOf(text: string): number {
  let lines = 1;
  for (let at = text.indexOf("\n"); at >= 0; at = text.indexOf("\n", at + 1)) lines += 1;
  return lines;
}

// A link's parts as a copy carries them; false (not a link) for anything else.
function wikiLinkAttrs(data: string | undefined): Record<string, unknown> | false {
  try {
    const value = JSON.parse(data ?? "") as Record<string, unknown>;
    const text = (v: unknown) => (typeof v === "string" ? v : null);
    if (typeof value.target !== "string" || value.target === "") return false;
    return { target: value.target, heading: text(value.heading), alias: text(value.alias), embed: value.embed === true };
  } catch {
    return false;
  }
}

export function wikiLinkLabel(node: Node): string {
  const { target, heading, alias } = node.attrs as { target: string; heading: string | null; alias: string | null };
  if (alias) return alias;
  return heading ? `${target} › ${heading}` : target;
}

export const nodes = schema.nodes;
export const marks = schema.marks;
