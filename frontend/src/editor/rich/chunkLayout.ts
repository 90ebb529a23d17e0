// How the chunks sit on the page. A chunk far from the window is left to
// the page to lay out and draw only when it comes near (see rich.css), so a
// key typed in a long note lays out the chunks near the window, not the
// note. For that to change nothing a person sees:
// - each chunk (and the rest of a note not yet read) is told what the block
//   before it keeps below itself, and chunks holding a table (which may be
//   wider than the page) are marked, to be always laid out with the page;
// - only chunks more than two windows away are left to the page (the page
//   would leave a chunk it has just been given empty for a frame, even in
//   the window), and a chunk is laid out once before it is left;
// - when chunks above the window change height, the window keeps showing
//   the same text.
import type { Node } from "prosemirror-model";
import { Plugin, PluginKey } from "prosemirror-state";
import { Decoration, DecorationSet, type EditorView, type NodeView, type ViewMutationRecord } from "prosemirror-view";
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

const tableIn = new WeakMap<Node, boolean>();

// Whether a chunk holds a table, however deep; worked out once per chunk as
// edited (an edit makes a new node of the one chunk it changed).
export function holdsTable(chunk: Node): boolean {
  const known = tableIn.get(chunk);
  if (known !== undefined) return known;
  let found = false;
  chunk.descendants((node) => {
    found ||= node.type === nodes.table;
    return !found && !node.isTextblock;
  });
  tableIn.set(chunk, found);
  return found;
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
    if (isChunk(child) && holdsTable(child)) attrs.class = "tw-chunk-wide";
    if (Object.keys(attrs).length > 0) made.push(Decoration.node(pos, pos + child.nodeSize, attrs));
    pos += child.nodeSize;
    before = child;
  });
  return DecorationSet.create(doc, made);
}

const FAR = "tw-chunk-far";

// A chunk's element. Marked far (and unmarked) by the editor's watch of the
// chunks, not by the document; unmarked when its blocks change by more than
// one (split or joined), so that it is laid out as it now is before the page
// takes its height as known.
class ChunkView implements NodeView {
  readonly dom: HTMLElement;
  readonly contentDOM: HTMLElement;
  private blocks: number;

  constructor(node: Node) {
    this.dom = document.createElement("div");
    this.dom.className = "tw-chunk";
    this.contentDOM = this.dom;
    this.blocks = node.childCount;
  }

  update(node: Node): boolean {
    if (!isChunk(node)) return false;
    if (Math.abs(node.childCount - this.blocks) > 1) this.dom.classList.remove(FAR);
    this.blocks = node.childCount;
    return true;
  }

  ignoreMutation(mutation: ViewMutationRecord): boolean {
    return mutation.type === "attributes" && mutation.target === this.dom && mutation.attributeName === "class";
  }
}

// The nearest ancestor of `element` that scrolls it.
function scrollerOf(element: HTMLElement): HTMLElement | null {
  for (let at = element.parentElement; at !== null; at = at.parentElement) {
    const overflow = getComputedStyle(at).overflowY;
    if (overflow === "auto" || overflow === "scroll") return at;
  }
  return null;
}

// How far from the window a chunk is still laid out with the page.
const NEAR_MARGIN = "200% 0px";

// Watches the chunks' elements: marks those far from the window as far, and
// keeps the text in the window where it is when chunks above it change
// height (as they are drawn again from a height last known, or a picture or
// a preview in them loads). A chunk holding the caret grows with the typing,
// and the page below it moves as it would anyway.
class ChunkWatch {
  private readonly heights = new Map<Element, number>();
  private readonly far = new Set<Element>();
  private readonly sizes: ResizeObserver | null;
  private distance: IntersectionObserver | null = null;
  private scroller: HTMLElement | null = null;

  constructor(private readonly view: EditorView) {
    this.sizes = typeof ResizeObserver === "function" ? new ResizeObserver((entries) => this.resized(entries)) : null;
    this.watch();
  }

  update(): void {
    this.watch();
  }

  destroy(): void {
    this.sizes?.disconnect();
    this.distance?.disconnect();
    this.heights.clear();
    this.far.clear();
  }

  private watch(): void {
    if (this.sizes === null) return;
    if (this.scroller === null && typeof IntersectionObserver === "function") {
      this.scroller = scrollerOf(this.view.dom);
      if (this.scroller !== null)
        this.distance = new IntersectionObserver((entries) => this.moved(entries), { root: this.scroller, rootMargin: NEAR_MARGIN });
    }
    for (const seen of this.heights.keys()) {
      if (seen.parentNode === this.view.dom) continue;
      this.sizes.unobserve(seen);
      this.distance?.unobserve(seen);
      this.heights.delete(seen);
      this.far.delete(seen);
    }
    // A far chunk its view unmarked as changed is told anew where it is,
    // once it has been laid out as it now is.
    for (const seen of this.far) {
      if (seen.classList.contains(FAR)) continue;
      this.far.delete(seen);
      this.distance?.unobserve(seen);
      this.distance?.observe(seen);
    }
    for (const child of this.view.dom.children) {
      if (!child.classList.contains("tw-chunk") || this.heights.has(child)) continue;
      this.heights.set(child, Number.NaN);
      this.sizes.observe(child);
      this.distance?.observe(child);
    }
  }

  private moved(entries: readonly IntersectionObserverEntry[]): void {
    for (const entry of entries) {
      const far = !entry.isIntersecting;
      entry.target.classList.toggle(FAR, far);
      if (far) this.far.add(entry.target);
      else this.far.delete(entry.target);
    }
  }

  private resized(entries: readonly ResizeObserverEntry[]): void {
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
    props: {
      decorations: (state) => key.getState(state),
      nodeViews: { chunk: (node) => new ChunkView(node) },
    },
    view: (view) => new ChunkWatch(view),
  });
}
