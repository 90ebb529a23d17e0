// The Markdown source editor on CodeMirror 6, loaded as a chunk of its own
// the first time a note opens. Fenced code is highlighted by the language
// packages, each loaded when a fence first names it; find and replace is
// CodeMirror's own panel.
import { defaultKeymap, history, historyKeymap, indentWithTab } from "@codemirror/commands";
import { markdown, markdownLanguage } from "@codemirror/lang-markdown";
import { defaultHighlightStyle, syntaxHighlighting } from "@codemirror/language";
import { languages } from "@codemirror/language-data";
import { highlightSelectionMatches, openSearchPanel, search, searchKeymap } from "@codemirror/search";
import { EditorState, type Text } from "@codemirror/state";
import type { EditorCommand } from "../../editor/commands";
import { sourceCommand } from "../../editor/source/sourceCommands";
import { markdownHighlight } from "./highlight";
import { longParagraphs, piecedMarkdown } from "./longParagraphs";
import { EditorView, drawSelection, highlightActiveLine, keymap, placeholder } from "@codemirror/view";

export interface SourceEditorOptions {
  readonly parent: HTMLElement;
  readonly text: string | Text;
  readonly placeholder: string;
  // Where the cursor starts.
  readonly place?: number;
  // Each change of the text by the user, with the new document.
  onChange(doc: Text): void;
}

export interface SourceEditor {
  readonly view: EditorView;
  // Shows `text` unless the editor already holds it (the cursor stays where
  // it can).
  show(text: string | Text): void;
  openFind(): void;
  // A formatting command, as an edit of the Markdown.
  command(command: EditorCommand): boolean;
  place(): number;
  focus(): void;
  destroy(): void;
}

export function createSourceEditor(options: SourceEditorOptions): SourceEditor {
  let replacing = false;
  const view = new EditorView({
    parent: options.parent,
    state: EditorState.create({
      doc: options.text,
      selection: options.place === undefined ? undefined : { anchor: Math.min(options.place, options.text.length) },
      extensions: [
        history(),
        drawSelection(),
        highlightActiveLine(),
        EditorView.lineWrapping,
        piecedMarkdown(markdown({ base: markdownLanguage, codeLanguages: languages, extensions: [longParagraphs] })),
        syntaxHighlighting(markdownHighlight),
        syntaxHighlighting(defaultHighlightStyle, { fallback: true }),
        search({ top: true }),
        highlightSelectionMatches(),
        placeholder(options.placeholder),
        keymap.of([...searchKeymap, ...historyKeymap, indentWithTab, ...defaultKeymap]),
        EditorView.contentAttributes.of({ "aria-label": "Note text", spellcheck: "true" }),
        EditorView.updateListener.of((update) => {
          if (update.docChanged && !replacing) options.onChange(update.state.doc);
        }),
      ],
    }),
  });
  if (options.place !== undefined) view.dispatch({ scrollIntoView: true });
  return {
    view,
    show(text) {
      const current = view.state.doc;
      if (current === text || current.toString() === text.toString()) return;
      const head = Math.min(view.state.selection.main.head, text.length);
      replacing = true;
      try {
        view.dispatch({ changes: { from: 0, to: current.length, insert: text }, selection: { anchor: head } });
      } finally {
        replacing = false;
      }
    },
    openFind: () => openSearchPanel(view),
    command(command) {
      const { from, to } = view.state.selection.main;
      const result = sourceCommand(view.state.doc.toString(), from, to, command);
      view.dispatch({ changes: [...result.edits], selection: { anchor: result.anchor, head: result.head }, scrollIntoView: true, userEvent: "input.format" });
      view.focus();
      return true;
    },
    place: () => view.state.selection.main.head,
    focus: () => view.focus(),
    destroy: () => view.destroy(),
  };
}
