// How the chunks sit on the page. The page lays out and draws each chunk on
// its own and only near the window (see rich.css); for that to change
// nothing a person sees, each chunk (and the rest of a note not yet read) is
// told what the block before it keeps below itself, whether it holds a table (laid out with the page), and how
// tall it is likely to be before it is first drawn; and when a chunk above
// the window changes height as it is drawn, the window keeps showing the
// same text.
import type { Node } from "prosemirror-model";
import { Plugin, PluginKey } from "prosemirror-state";
import { Decoration, DecorationSet, type EditorView } from "prosemirror-view";
import { isChunk } from "./chunks";
import { nodes } from "./schema";

// What a block keeps below itself, by the name the style sheet knows it by.
export function belowOf(block: Node): string {
  switch (block.type) {
    case nodes.heading:
      return `h${Math.min(block.attrs.level as number, 4)}`;
    case nodes.blockquote:
      return "quote";
    case nodes.bullet_list:
    case nodes.ordered_list:
      return "list";
    case nodes.horizontal_rule:
      return "rule";
    case nodes.code_block:
    case nodes.math_block:
    case nodes.opaque_block:
    case nodes.front_matter:
    case nodes.table:
      return "code";
    default:
      return "p";
  }
}

// What the page draws, to guess a chunk's height from its blocks: a line of
// text and the space between two paragraphs; a line of code and what a code
// block draws around its lines (label, padding, border, space); the
// characters a line holds in the editor's width.
const TEXT_LINE_PX = 25.6;
const TEXT_GAP_PX = 8;
const CODE_LINE_PX = 19.6;
const CODE_FRAME_PX = 46;
const LINE_CHARS = 80;

interface ChunkFacts {
  readonly wide: boolean;
  readonly height: number;
}

const factsOf = new WeakMap<Node, ChunkFacts>();

// Whether a chunk holds a table, and its height as guessed; worked out once
// per chunk as edited (an edit makes a new node of the one chunk it changed).
export function chunkFacts(chunk: Node): ChunkFacts {
  const known = factsOf.get(chunk);
  if (known !== undefined) return known;
  let wide = false;
  let height = 0;
  chunk.descendants((node) => {
    if (node.type === nodes.table) wide = true;
    if (!node.isTextblock) return true;
    if (node.type.spec.code === true) height += node.textContent.split("\n").length * CODE_LINE_PX + CODE_FRAME_PX;
    else height += Math.max(1, Math.ceil(node.content.size / LINE_CHARS)) * TEXT_LINE_PX + TEXT_GAP_PX;
    return false;
  });
  const facts = { wide, height: Math.round(height) };
  factsOf.set(chunk, facts);
  return facts;
}

function decorations(doc: Node): DecorationSet {
  const made: Decoration[] = [];
  let pos = 0;
  let before: Node | null = null;
  doc.forEach((child) => {
    const attrs: Record<string, string> = {};
    const above = before === null ? null : isChunk(before) ? before.lastChild : before;
    if (above !== null) attrs["data-above"] = belowOf(above);
    // Front matter is followed by the chunks or the rest: it too keeps no
    // space below it.
    if (child.type === nodes.front_matter) attrs.class = "tw-chunk-lead";
    if (isChunk(child)) {
      const facts = chunkFacts(child);
      attrs.style = `contain-intrinsic-height: auto ${facts.height}px`;
      if (facts.wide) attrs.class = "tw-chunk-wide";
    }
    if (Object.keys(attrs).length > 0) made.push(Decoration.node(pos, pos + child.nodeSize, attrs));
    pos += child.nodeSize;
    before = child;
  });
  return DecorationSet.create(doc, made);
}

// The nearest ancestor of `element` that scrolls it.
function scrollerOf(element: HTMLElement): HTMLElement | null {
  for (let at = element.parentElement; at !== null; at = at.parentElement) {
    const overflow = getComputedStyle(at).overflowY;
    if (overflow === "auto" || overflow === "scroll") return at;
  }
  return null;
}

// Keeps the text in the window where it is when chunks above it change
// height: as they are first drawn (from the guessed height to their own),
// or as a picture or a preview in them loads. A chunk holding the caret
// grows with the typing, and the page below it moves as it would anyway.
class ChunkAnchor {
  private readonly heights = new Map<Element, number>();
  private readonly observer: ResizeObserver | null;
  private scroller: HTMLElement | null | undefined;

  constructor(private readonly view: EditorView) {
    this.observer = typeof ResizeObserver === "function" ? new ResizeObserver((entries) => this.resized(entries)) : null;
    this.watch();
  }

  update(): void {
    this.watch();
  }

  destroy(): void {
    this.observer?.disconnect();
    this.heights.clear();
  }

  private watch(): void {
    if (this.observer === null) return;
    for (const seen of this.heights.keys()) {
      if (seen.parentNode === this.view.dom) continue;
      this.observer.unobserve(seen);
      this.heights.delete(seen);
    }
    for (const child of this.view.dom.children) {
      if (!child.classList.contains("tw-chunk") || this.heights.has(child)) continue;
      this.heights.set(child, Number.NaN);
      this.observer.observe(child);
    }
  }

  private resized(entries: readonly ResizeObserverEntry[]): void {
    this.scroller ??= scrollerOf(this.view.dom);
    const scroller = this.scroller;
    if (scroller === null) return;
    const top = scroller.getBoundingClientRect().top;
    const caret = document.getSelection()?.focusNode ?? null;
    let shift = 0;
    for (const entry of entries) {
      const chunk = entry.target;
      const height = entry.borderBoxSize?.[0]?.blockSize ?? chunk.getBoundingClientRect().height;
      const before = this.heights.get(chunk);
      if (before === undefined) continue;
      this.heights.set(chunk, height);
      if (Number.isNaN(before) || chunk.parentNode !== this.view.dom) continue;
      if (chunk.getBoundingClientRect().top < top && (caret === null || !chunk.contains(caret))) shift += height - before;
    }
    if (shift !== 0) scroller.scrollTop += shift;
  }
}

const key = new PluginKey<DecorationSet>("twChunkLayout");

export function chunkLayout(): Plugin<DecorationSet> {
  return new Plugin<DecorationSet>({
    key,
    state: {
      init: (_, state) => decorations(state.doc),
      apply: (tr, set) => (tr.docChanged ? decorations(tr.doc) : set),
    },
    props: { decorations: (state) => key.getState(state) },
    view: (view) => new ChunkAnchor(view),
  });
}
