// The plain editors of source control's tabs, loaded with the diff editors'
// chunk: a read-only view of a file's text, and the commit message editor
// (its "#" lines shown as comments; Ctrl+Enter accepts).
import { markdown, markdownLanguage } from "@codemirror/lang-markdown";
import { defaultHighlightStyle, syntaxHighlighting } from "@codemirror/language";
import { history, historyKeymap, defaultKeymap } from "@codemirror/commands";
import { EditorState, type Extension, RangeSetBuilder } from "@codemirror/state";
import { Decoration, type DecorationSet, EditorView, type ViewUpdate, ViewPlugin, drawSelection, keymap, lineNumbers } from "@codemirror/view";
import { markdownHighlight } from "../workspace/editor/highlight";

export function createTextViewer(parent: HTMLElement, text: string, asMarkdown: boolean, label: string): EditorView {
  const extensions: Extension[] = [
    EditorState.lineSeparator.of("\n"),
    EditorState.readOnly.of(true),
    lineNumbers(),
    drawSelection(),
    EditorView.lineWrapping,
    asMarkdown ? [markdown({ base: markdownLanguage }), syntaxHighlighting(markdownHighlight)] : [],
    syntaxHighlighting(defaultHighlightStyle, { fallback: true }),
    EditorView.contentAttributes.of({ "aria-label": label }),
  ];
  return new EditorView({ parent, state: EditorState.create({ doc: text, extensions }) });
}

const comment = Decoration.line({ class: "tw-message-comment" });

function comments(view: EditorView): DecorationSet {
  const builder = new RangeSetBuilder<Decoration>();
  for (const { from, to } of view.visibleRanges)
    for (let pos = from; pos <= to; ) {
      const line = view.state.doc.lineAt(pos);
      if (line.text.startsWith("#")) builder.add(line.from, line.from, comment);
      pos = line.to + 1;
    }
  return builder.finish();
}

const commentLines = ViewPlugin.fromClass(
  class {
    decorations: DecorationSet;
    constructor(view: EditorView) {
      this.decorations = comments(view);
    }
    update(update: ViewUpdate) {
      if (update.docChanged || update.viewportChanged) this.decorations = comments(update.view);
    }
  },
  { decorations: (plugin) => plugin.decorations },
);

export interface MessageEditorOptions {
  readonly parent: HTMLElement;
  readonly text: string;
  readonly label: string;
  onChange(text: string): void;
  onAccept(): void;
}

export function createMessageEditor(options: MessageEditorOptions): EditorView {
  const view = new EditorView({
    parent: options.parent,
    state: EditorState.create({
      doc: options.text,
      selection: { anchor: 0 },
      extensions: [
        EditorState.lineSeparator.of("\n"),
        history(),
        drawSelection(),
        EditorView.lineWrapping,
        commentLines,
        keymap.of([{ key: "Mod-Enter", run: () => (options.onAccept(), true) }, ...historyKeymap, ...defaultKeymap]),
        EditorView.contentAttributes.of({ "aria-label": options.label, spellcheck: "true" }),
        EditorView.updateListener.of((update) => update.docChanged && options.onChange(update.state.doc.toString())),
      ],
    }),
  });
  view.focus();
  return view;
}
