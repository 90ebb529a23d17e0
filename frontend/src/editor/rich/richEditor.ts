// The rich editor: the note shown as it reads, edited in ProseMirror, and
// written back through the byte-keeping serialiser. Loaded as a chunk of its
// own the first time a note opens in it.
import "./rich.css";
import { dropCursor } from "prosemirror-dropcursor";
import { gapCursor } from "prosemirror-gapcursor";
import { history } from "prosemirror-history";
import { Fragment, type Node, Slice } from "prosemirror-model";
import { EditorState, Plugin, Selection, TextSelection } from "prosemirror-state";
import { columnResizing, tableEditing } from "prosemirror-tables";
import { EditorView } from "prosemirror-view";
import { trace, tracing } from "../../diagnostics";
import type { EditorCommand } from "../commands";
import { richCommand } from "./commands";
import type { RichEditorContext } from "./context";
import { LONG_NOTE_CHARS, type NoteSource, inlineOf, parseNote, parseNoteHead } from "./fromMarkdown";
import { markdownInputRules } from "./inputRules";
import { readTail } from "./noteReader";
import { isRest, joinTail, restFrom } from "./noteTail";
import { richKeymap } from "./keymap";
import { documentPlace, markdownOffset } from "./place";
import { outsideLink } from "./sanitize";
import { chunkKeeper, chunked, chunkedPos, flat, flatPos, inChunks, isChunk } from "./chunks";
import { chunkLayout } from "./chunkLayout";
import { codeActions } from "./codeActions";
import { schema } from "./schema";
import { serialiseNote } from "./toMarkdown";
import { typedText } from "./typedText";
import { CodeView } from "./views/codeView";
import { InlineMathView, PictureView, TaskItemView, WikiLinkView, isPictureTarget } from "./views/inline";
import { diagramPreview, frontMatterProblem, mathPreview } from "./views/previews";

// How the editor reads a note: parsed, or for a long note first its
// beginning, made whole once the rest has been read.
export class NoteReading {
  constructor(public note: NoteSource) {}
}

// The note's text as the rich editor holds it: written out only when asked
// (by the autosave), once per document.
export class RichText {
  private written: string | null = null;

  constructor(
    readonly doc: Node,
    private readonly reading: NoteReading,
  ) {}

  get note(): NoteSource {
    return this.reading.note;
  }

  toString(): string {
    if (this.written === null) {
      const started = performance.now();
      this.written = serialiseNote(flat(this.doc), this.reading.note);
      if (tracing()) trace("rich.serialise", { ms: performance.now() - started, chars: this.written.length });
    }
    return this.written;
  }
}

export interface RichEditorOptions {
  readonly parent: HTMLElement;
  readonly text: string;
  readonly placeholder: string;
  readonly context: RichEditorContext;
  // Where the cursor starts, as an offset in the Markdown.
  readonly place?: number;
  // Shown and never changed (the Reader).
  readonly readOnly?: boolean;
  onChange(text: RichText): void;
}

export interface RichEditor {
  readonly view: EditorView;
  show(text: { toString(): string }): void;
  command(command: EditorCommand): boolean;
  insertText(text: string): void;
  insertMarkdown(markdown: string): void;
  // The cursor as an offset in the Markdown.
  place(): number;
  focus(): void;
  destroy(): void;
}

// How much of a long note is read before it is shown: more than a tall
// window shows of dense text.
const HEAD_CHARS = 5000;
// The rest is put in a slice of blocks per task, so that the page draws its
// frames and handles keys between slices: each slice sized from the last to
// take about SLICE_MS, between these bounds. (Waiting for a frame after each
// slice would make the rest take many frames more on a busy machine.)
const SLICE_MS = 10;
const FIRST_SLICE = 24;
const MIN_SLICE = 8;
const MAX_SLICE = 240;

// Transactions that put in the rest of a note as read: no edit of the
// person's, nothing to undo, no table mended.
const READ = "twRead";

// Runs `run` once the page has drawn twice more and paused a moment.
function afterFrame(run: () => void): void {
  if (typeof requestAnimationFrame !== "function") return void setTimeout(run, 0);
  requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(run, 100)));
}

function tablesLeftAsRead(): Plugin {
  const plugin = tableEditing();
  const append = plugin.spec.appendTransaction;
  return new Plugin({
    ...plugin.spec,
    appendTransaction: (transactions, oldState, state) =>
      transactions.some((tr) => tr.getMeta(READ) === true) ? null : (append?.call(plugin, transactions, oldState, state) ?? null),
  });
}

// A note's parse, of its beginning only when it is long (through the offset
// to be shown).
function firstReading(text: string, through = 0): NoteSource {
  return (text.length >= LONG_NOTE_CHARS ? parseNoteHead(text, HEAD_CHARS, through) : null) ?? parseNote(text);
}

const LABELS: Readonly<Record<string, string>> = { html: "HTML", definition: "Link definition", footnoteDefinition: "Footnote" };

// The note's only block, when it has one.
function onlyBlock(doc: Node): Node | null {
  const only = doc.childCount === 1 ? doc.firstChild : null;
  return isChunk(only) ? ((only as Node).childCount === 1 ? (only as Node).firstChild : null) : only;
}

function placeholderPlugin(text: string): Plugin {
  return new Plugin({
    props: {
      attributes: (state): Record<string, string> => {
        const only = onlyBlock(state.doc);
        return only?.type === schema.nodes.paragraph && only.content.size === 0 ? { "data-placeholder": text, class: "tw-rich-empty" } : {};
      },
    },
  });
}

// Blocks from another text carry no origin in this note.
function withoutOrigins(fragment: Fragment): Fragment {
  const nodes: Node[] = [];
  fragment.forEach((node) => {
    const attrs = "origin" in node.attrs ? { ...node.attrs, origin: null } : node.attrs;
    nodes.push(node.isText ? node : node.type.create(attrs, withoutOrigins(node.content), node.marks));
  });
  return Fragment.fromArray(nodes);
}

export function createRichEditor(options: RichEditorOptions): RichEditor {
  const started = performance.now();
  let reading = new NoteReading(firstReading(options.text, options.place));
  const parsed = performance.now();
  const { context } = options;
  const plugins = [
    markdownInputRules(),
    typedText(),
    ...richKeymap(),
    history(),
    dropCursor(),
    gapCursor(),
    columnResizing(),
    tablesLeftAsRead(),
    placeholderPlugin(options.placeholder),
    chunkKeeper(),
    chunkLayout(),
  ];
  const stateOf = (doc: Node) => EditorState.create({ doc: chunked(doc), plugins });
  // The state of `doc` (flat), with the cursor near where it is now.
  const movedTo = (doc: Node) => {
    const state = stateOf(doc);
    const head = chunkedPos(state.doc, Math.min(flatPos(view.state.doc, view.state.selection.head), doc.content.size));
    return state.apply(state.tr.setSelection(Selection.near(state.doc.resolve(head))));
  };
  let current: RichText = new RichText(reading.note.doc, reading);
  let destroyed = false;

  const insertLinks = (view: EditorView, links: Promise<string[]>) => {
    void links.then((markdown) => {
      if (markdown.length === 0) return;
      const content = markdown.flatMap((link, i) => (i === 0 ? inlineOf(link) : [schema.text(" "), ...inlineOf(link)]));
      view.dispatch(view.state.tr.replaceSelection(new Slice(Fragment.from(content), 0, 0)).scrollIntoView());
    });
  };

  const readOnly = options.readOnly === true;
  const view: EditorView = new EditorView(options.parent, {
    state: stateOf(reading.note.doc),
    editable: () => !readOnly,
    attributes: {
      class: "tw-rich-content",
      "aria-label": "Note text",
      spellcheck: "true",
    },
    nodeViews: {
      code_block: (node, v, getPos) =>
        new CodeView(node, v, getPos, {
          readOnly,
          editableLanguage: !readOnly,
          actions: (n, preview) => codeActions(n, preview, context),
          language: (n) => n.attrs.language as string,
          preview: (text, n) =>
            ((n.attrs.language as string) ?? "").trim().toLowerCase() === "mermaid" ? diagramPreview(text) : Promise.resolve(null),
        }),
      math_block: (node, v, getPos) => new CodeView(node, v, getPos, { readOnly, label: () => "Math", preview: (text) => mathPreview(text, true) }),
      front_matter: (node, v, getPos) =>
        new CodeView(node, v, getPos, { readOnly, label: () => "Front matter", language: () => "yaml", preview: frontMatterProblem }),
      opaque_block: (node, v, getPos) =>
        new CodeView(node, v, getPos, {
          readOnly,
          label: (n) => LABELS[n.attrs.kind as string] ?? "Markdown",
          language: (n) => (n.attrs.kind === "html" ? "html" : ""),
        }),
      image: (node) => new PictureView(node, context),
      wiki_link: (node) =>
        node.attrs.embed && isPictureTarget(node.attrs.target as string) ? new PictureView(node, context) : new WikiLinkView(node, context),
      math_inline: (node, v, getPos) => new InlineMathView(node, v, getPos, readOnly),
      list_item: (node, v, getPos) => new TaskItemView(node, v, getPos, readOnly),
    },
    dispatchTransaction(tr) {
      const next = view.state.apply(tr);
      view.updateState(next);
      if (tr.docChanged && tr.getMeta(READ) !== true) {
        current = new RichText(next.doc, reading);
        options.onChange(current);
      }
    },
    handleClickOn(_view, _pos, _node, _nodePos, event) {
      const anchor = (event.target as HTMLElement | null)?.closest("a.tw-link");
      if (!(anchor instanceof HTMLAnchorElement)) return false;
      event.preventDefault();
      if (!(event.ctrlKey || event.metaKey)) return false;
      const href = anchor.getAttribute("href") ?? "";
      const outside = outsideLink(href);
      if (outside !== null) context.openOutside(outside);
      else {
        const path = context.resolveNote(decodeURI(href.split("#")[0]));
        if (path !== null) context.openNote(path);
      }
      return true;
    },
    handleDOMEvents: {
      // A link is followed with Ctrl (or Command) held; a plain click edits.
      click(_view, event) {
        if ((event.target as HTMLElement | null)?.closest("a.tw-link")) event.preventDefault();
        return false;
      },
    },
    // A copy (or cut, or drag) that takes in the rest of a note not yet read
    // takes its blocks, read now.
    transformCopied(slice) {
      const last = slice.content.lastChild;
      if (last === null || !isRest(last)) return slice;
      const blocks = withoutOrigins(parseNote(last.attrs.source as string).doc.content);
      const kept: Node[] = [];
      slice.content.forEach((node, _, i) => i < slice.content.childCount - 1 && void kept.push(node));
      return new Slice(Fragment.fromArray(kept).append(Fragment.fromArray(inChunks(blocks.content))), slice.openStart, 0);
    },
    // Pasted text is read as Markdown (code blocks take it as it is).
    clipboardTextParser(text) {
      const pasted = parseNote(text).doc;
      return new Slice(withoutOrigins(pasted.content), 1, 1);
    },
    handlePaste(v, event) {
      const files = [...(event.clipboardData?.files ?? [])];
      if (files.length > 0) {
        insertLinks(v, context.attachFiles(files));
        return true;
      }
      const types = [...(event.clipboardData?.types ?? [])];
      if ((types.includes("text/uri-list") && !types.includes("text/html")) || types.length === 0) {
        insertLinks(v, context.attachClipboardFiles());
        return true;
      }
      return false;
    },
    handleDrop(v, event) {
      const files = [...((event as DragEvent).dataTransfer?.files ?? [])];
      if (files.length === 0) return false;
      const at = v.posAtCoords({ left: (event as DragEvent).clientX, top: (event as DragEvent).clientY });
      if (at !== null) v.dispatch(v.state.tr.setSelection(TextSelection.near(v.state.doc.resolve(at.pos))));
      insertLinks(v, context.attachFiles(files));
      return true;
    },
  });
  if (tracing()) trace("rich.open", { parseMs: parsed - started, viewMs: performance.now() - parsed, chars: options.text.length });
  if (options.place !== undefined) {
    const pos = chunkedPos(view.state.doc, documentPlace(reading.note.doc, reading.note, options.place));
    view.dispatch(view.state.tr.setSelection(Selection.near(view.state.doc.resolve(pos))).scrollIntoView());
  }

  // The rest of a long note, read off the page's thread and put in a few
  // blocks at a time; dropped when the person deleted it meanwhile, or the
  // note was shown anew.
  const readRest = (of: NoteReading) => {
    if (destroyed || of !== reading) return;
    const head = of.note;
    const rest = head.doc.lastChild;
    if (rest === null || !isRest(rest)) return;
    const asked = performance.now();
    void readTail(head.text, head.text.length - (rest.attrs.source as string).length).then(
      (tail) => {
        if (destroyed || of !== reading) return;
        const answered = performance.now();
        const joined = joinTail(head, tail);
        if (joined === null) return readWhole(of);
        of.note = joined.note;
        if (tracing()) trace("rich.rest", { readMs: answered - asked, joinMs: performance.now() - answered, blocks: joined.blocks.length });
        const index = new Map(joined.blocks.map((block, i) => [block.attrs.origin as number, i]));
        let size = FIRST_SLICE;
        const slices = { count: 0, ms: 0, longestMs: 0 };
        const putIn = () => {
          const last = view.state.doc.lastChild;
          const from = last !== null && isRest(last) ? index.get(last.attrs.origin as number) : undefined;
          if (destroyed || of !== reading || last === null || from === undefined) return;
          const to = Math.min(from + size, joined.blocks.length);
          const content = [...inChunks(joined.blocks.slice(from, to)), ...(to < joined.blocks.length ? [restFrom(joined, to)] : [])];
          const end = view.state.doc.content.size;
          const sliceStarted = performance.now();
          view.dispatch(view.state.tr.replaceWith(end - last.nodeSize, end, content).setMeta("addToHistory", false).setMeta(READ, true));
          const took = performance.now() - sliceStarted;
          Object.assign(slices, { count: slices.count + 1, ms: slices.ms + took, longestMs: Math.max(slices.longestMs, took) });
          size = Math.round(Math.min(MAX_SLICE, Math.max(MIN_SLICE, (size * SLICE_MS) / Math.max(took, 0.5))));
          if (to < joined.blocks.length) setTimeout(putIn, 0);
          else if (tracing()) trace("rich.rest.in", slices);
        };
        putIn();
      },
      () => {
        if (!destroyed && of === reading) readWhole(of);
      },
    );
  };
  // Should the rest not join the beginning as read, the note is read whole:
  // as it is, or as the person has edited it meanwhile.
  const readWhole = (of: NoteReading) => {
    const now = flat(view.state.doc);
    const edited = now !== of.note.doc;
    const text = edited ? serialiseNote(now, of.note) : of.note.text;
    of.note = parseNote(text);
    if (edited) {
      current = new RichText(of.note.doc, of);
      options.onChange(current);
    }
    view.updateState(movedTo(of.note.doc));
  };
  // Once the beginning is drawn: in the page's engine, a worker busy reading
  // the note holds the page's frames until it has read it.
  afterFrame(() => readRest(reading));

  return {
    view,
    show(text) {
      if (text === current || text.toString() === current.toString()) return;
      reading = new NoteReading(firstReading(text.toString()));
      current = new RichText(reading.note.doc, reading);
      view.updateState(movedTo(reading.note.doc));
      const shown = reading;
      afterFrame(() => readRest(shown));
    },
    command(command) {
      const done = richCommand(command)(view.state, view.dispatch, view);
      view.focus();
      return done;
    },
    insertText(text) {
      view.dispatch(view.state.tr.insertText(text).scrollIntoView());
      view.focus();
    },
    insertMarkdown(markdown) {
      insertLinks(view, Promise.resolve([markdown]));
      view.focus();
    },
    place: () => markdownOffset(flat(view.state.doc), reading.note, flatPos(view.state.doc, view.state.selection.head)),
    focus: () => view.focus(),
    destroy: () => {
      destroyed = true;
      view.destroy();
    },
  };
}
