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
import { type NoteSource, inlineOf, parseNote } from "./fromMarkdown";
import { markdownInputRules } from "./inputRules";
import { richKeymap } from "./keymap";
import { documentPlace, markdownOffset } from "./place";
import { outsideLink } from "./sanitize";
import { codeActions } from "./codeActions";
import { schema } from "./schema";
import { serialiseNote } from "./toMarkdown";
import { CodeView } from "./views/codeView";
import { InlineMathView, PictureView, TaskItemView, WikiLinkView, isPictureTarget } from "./views/inline";
import { diagramPreview, frontMatterProblem, mathPreview } from "./views/previews";

// The note's text as the rich editor holds it: written out only when asked
// (by the autosave), once per document.
export class RichText {
  private written: string | null = null;

  constructor(
    readonly doc: Node,
    readonly note: NoteSource,
  ) {}

  toString(): string {
    if (this.written === null) {
      const started = performance.now();
      this.written = serialiseNote(this.doc, this.note);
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

// From this many blocks on, the blocks out of sight are neither laid out nor
// drawn until they come near it (each keystroke would lay out the whole note).
const LONG_NOTE_BLOCKS = 300;

const LABELS: Readonly<Record<string, string>> = { html: "HTML", definition: "Link definition", footnoteDefinition: "Footnote" };

function placeholderPlugin(text: string): Plugin {
  return new Plugin({
    props: {
      attributes: (state): Record<string, string> =>
        state.doc.childCount === 1 && state.doc.firstChild?.type === schema.nodes.paragraph && state.doc.firstChild.content.size === 0
          ? { "data-placeholder": text, class: "tw-rich-empty" }
          : {},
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
  let note = parseNote(options.text);
  const parsed = performance.now();
  const { context } = options;
  const plugins = [
    markdownInputRules(),
    ...richKeymap(),
    history(),
    dropCursor(),
    gapCursor(),
    columnResizing(),
    tableEditing(),
    placeholderPlugin(options.placeholder),
  ];
  const stateOf = (doc: Node) => EditorState.create({ doc, plugins });
  let current: RichText = new RichText(note.doc, note);

  const insertLinks = (view: EditorView, links: Promise<string[]>) => {
    void links.then((markdown) => {
      if (markdown.length === 0) return;
      const content = markdown.flatMap((link, i) => (i === 0 ? inlineOf(link) : [schema.text(" "), ...inlineOf(link)]));
      view.dispatch(view.state.tr.replaceSelection(new Slice(Fragment.from(content), 0, 0)).scrollIntoView());
    });
  };

  const readOnly = options.readOnly === true;
  const view: EditorView = new EditorView(options.parent, {
    state: stateOf(note.doc),
    editable: () => !readOnly,
    attributes: (state) => ({
      class: state.doc.childCount >= LONG_NOTE_BLOCKS ? "tw-rich-content tw-rich-long" : "tw-rich-content",
      "aria-label": "Note text",
      spellcheck: "true",
    }),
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
      if (tr.docChanged) {
        current = new RichText(next.doc, note);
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
    const pos = documentPlace(note.doc, note, options.place);
    view.dispatch(view.state.tr.setSelection(Selection.near(view.state.doc.resolve(pos))).scrollIntoView());
  }

  return {
    view,
    show(text) {
      if (text === current || text.toString() === current.toString()) return;
      note = parseNote(text.toString());
      current = new RichText(note.doc, note);
      const head = Math.min(view.state.selection.head, note.doc.content.size);
      const state = stateOf(note.doc);
      view.updateState(state.apply(state.tr.setSelection(Selection.near(state.doc.resolve(head)))));
    },
    command(command) {
      const done = richCommand(command)(view.state, view.dispatch);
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
    place: () => markdownOffset(view.state.doc, note, view.state.selection.head),
    focus: () => view.focus(),
    destroy: () => view.destroy(),
  };
}
