// The diff editors on CodeMirror's merge view, loaded as a chunk of their own
// the first time a diff opens: two editors side by side or one with the old
// lines shown inline, the changed ranges taken from Git's patch while the
// texts are the ones it was made from, controls above each hunk, and the
// lines a selection covers. Lines are split at "\n" only, so a carriage
// return stays part of its line as Git sees it.
import { markdown, markdownLanguage } from "@codemirror/lang-markdown";
import { defaultHighlightStyle, syntaxHighlighting } from "@codemirror/language";
import { Change, MergeView, getOriginalDoc, originalDocChangeEffect, presentableDiff, unifiedMergeView } from "@codemirror/merge";
import { ChangeSet, EditorState, type Extension, StateEffect, StateField, type Text } from "@codemirror/state";
import { Decoration, type DecorationSet, EditorView, WidgetType, drawSelection, highlightActiveLine, lineNumbers } from "@codemirror/view";
import { markdownHighlight } from "../../workspace/editor/highlight";
import type { HunkPlace, LineSpan, TextRange } from "./model";

export interface HunkAction {
  readonly id: string;
  readonly label: string;
}

export interface DiffContent {
  readonly a: string;
  readonly b: string;
  readonly ranges: readonly TextRange[] | null; // Git's changes, when the texts are its own
  readonly hunks: readonly HunkPlace[];
}

export interface DiffEditorOptions {
  readonly parent: HTMLElement;
  readonly mode: "split" | "inline";
  readonly editable: boolean; // the new side
  readonly markdown: boolean;
  readonly content: DiffContent;
  readonly actions: readonly HunkAction[];
  readonly labels: { readonly oldSide: string; readonly newSide: string };
  onAction(header: string, action: string): void;
  onEdit?(doc: Text): void;
}

export interface DiffEditor {
  // New texts and hunks; the new side keeps what it shows when it already
  // holds the text.
  update(content: DiffContent): void;
  // The lines the selection covers, on the side that had the focus last.
  selection(): { side: "a" | "b"; spans: LineSpan[] };
  newText(): string;
  focus(): void;
  destroy(): void;
}

class HunkBar extends WidgetType {
  constructor(
    readonly header: string,
    readonly actions: readonly HunkAction[],
    readonly run: (header: string, action: string) => void,
  ) {
    super();
  }

  override eq(other: HunkBar): boolean {
    return other.header === this.header;
  }

  toDOM(): HTMLElement {
    const bar = document.createElement("div");
    bar.className = "tw-hunk-bar";
    bar.dataset.header = this.header;
    const title = document.createElement("span");
    title.className = "tw-hunk-header";
    title.textContent = this.header;
    bar.append(title);
    for (const action of this.actions) {
      const button = document.createElement("button");
      button.type = "button";
      button.className = "tw-hunk-action";
      button.dataset.hunkAction = action.id;
      button.textContent = action.label;
      button.addEventListener("mousedown", (e) => e.preventDefault());
      button.addEventListener("click", () => this.run(this.header, action.id));
      bar.append(button);
    }
    return bar;
  }

  override ignoreEvent(): boolean {
    return true;
  }
}

const setHunks = StateEffect.define<DecorationSet>();

function hunkField(initial: (state: EditorState) => DecorationSet): StateField<DecorationSet> {
  return StateField.define<DecorationSet>({
    create: initial,
    update(value, tr) {
      for (const effect of tr.effects) if (effect.is(setHunks)) return effect.value;
      return value.map(tr.changes);
    },
    provide: (field) => EditorView.decorations.from(field),
  });
}

function hunkDecorations(doc: Text, hunks: readonly HunkPlace[], actions: readonly HunkAction[], run: HunkBar["run"]): DecorationSet {
  if (actions.length === 0) return Decoration.none;
  const ranges = hunks.map((h) => {
    const line = doc.line(Math.min(Math.max(1, h.line), doc.lines));
    return Decoration.widget({ widget: new HunkBar(h.header, actions, run), block: true, side: -1 }).range(line.from);
  });
  return Decoration.set(ranges, true);
}

// Git's ranges refined to the characters that differ inside each.
function refined(a: string, b: string, ranges: readonly TextRange[]): Change[] {
  const changes: Change[] = [];
  for (const r of ranges) {
    const inner = presentableDiff(a.slice(r.fromA, r.toA), b.slice(r.fromB, r.toB));
    for (const c of inner) changes.push(new Change(c.fromA + r.fromA, c.toA + r.fromA, c.fromB + r.fromB, c.toB + r.fromB));
  }
  return changes;
}

function spansOf(state: EditorState): LineSpan[] {
  return state.selection.ranges.map((range) => {
    const from = state.doc.lineAt(range.from).number;
    let to = state.doc.lineAt(range.to).number;
    if (range.to > range.from && state.doc.lineAt(range.to).from === range.to) to -= 1;
    return { from, to: Math.max(from, to) };
  });
}

export function createDiffEditor(options: DiffEditorOptions): DiffEditor {
  let content = options.content;
  let replacing = false;
  let lastSide: "a" | "b" = "b";
  const diffConfig = {
    scanLimit: 5000,
    override: (x: string, y: string) => (x === content.a && y === content.b && content.ranges !== null ? refined(x, y, content.ranges) : presentableDiff(x, y)),
  };
  const common: Extension[] = [
    EditorState.lineSeparator.of("\n"),
    lineNumbers(),
    drawSelection(),
    EditorView.lineWrapping,
    options.markdown ? markdown({ base: markdownLanguage }) : [],
    syntaxHighlighting(markdownHighlight),
    syntaxHighlighting(defaultHighlightStyle, { fallback: true }),
  ];
  const run = (header: string, action: string) => options.onAction(header, action);
  const hunks = hunkField((state) => hunkDecorations(state.doc, content.hunks, options.actions, run));
  const newSide: Extension[] = [
    ...common,
    hunks,
    highlightActiveLine(),
    options.editable ? [] : [EditorState.readOnly.of(true), EditorView.editable.of(false)],
    EditorView.contentAttributes.of({ "aria-label": options.labels.newSide }),
    EditorView.domEventHandlers({ focus: () => void (lastSide = "b") }),
    EditorView.updateListener.of((update) => {
      if (update.docChanged && !replacing) options.onEdit?.(update.state.doc);
    }),
  ];
  const oldSide: Extension[] = [
    ...common,
    EditorState.readOnly.of(true),
    EditorView.editable.of(false),
    EditorView.contentAttributes.of({ "aria-label": options.labels.oldSide }),
    EditorView.domEventHandlers({ focus: () => void (lastSide = "a") }),
  ];
  const collapse = { margin: 3, minSize: 6 };

  let merge: MergeView | null = null;
  let single: EditorView | null = null;
  if (options.mode === "split") {
    merge = new MergeView({
      a: { doc: content.a, extensions: oldSide },
      b: { doc: content.b, extensions: newSide },
      parent: options.parent,
      gutter: true,
      highlightChanges: true,
      collapseUnchanged: collapse,
      diffConfig,
    });
  } else {
    single = new EditorView({
      parent: options.parent,
      state: EditorState.create({
        doc: content.b,
        extensions: [
          ...newSide,
          unifiedMergeView({ original: content.a, mergeControls: false, gutter: true, highlightChanges: true, collapseUnchanged: collapse, diffConfig }),
        ],
      }),
    });
  }
  const newView = (): EditorView => (merge?.b ?? single) as EditorView;

  const replace = (view: EditorView, text: string, extra: { effects?: StateEffect<unknown>[] } = {}) => {
    const current = view.state.doc.toString();
    if (current === text) {
      if (extra.effects !== undefined) view.dispatch({ effects: extra.effects });
      return;
    }
    view.dispatch({ changes: { from: 0, to: view.state.doc.length, insert: text }, ...extra });
  };

  return {
    update(next) {
      content = next;
      replacing = true;
      try {
        if (merge !== null) {
          replace(merge.a, next.a);
          replace(merge.b, next.b);
        } else if (single !== null) {
          const original = getOriginalDoc(single.state);
          if (original.toString() !== next.a) {
            const changes = ChangeSet.of({ from: 0, to: original.length, insert: next.a }, original.length);
            single.dispatch({ effects: originalDocChangeEffect(single.state, changes) });
          }
          replace(single, next.b);
        }
      } finally {
        replacing = false;
      }
      const view = newView();
      view.dispatch({ effects: setHunks.of(hunkDecorations(view.state.doc, next.hunks, options.actions, run)) });
    },
    selection() {
      if (merge !== null && lastSide === "a") return { side: "a", spans: spansOf(merge.a.state) };
      return { side: "b", spans: spansOf(newView().state) };
    },
    newText: () => newView().state.doc.toString(),
    focus: () => newView().focus(),
    destroy() {
      merge?.destroy();
      single?.destroy();
    },
  };
}
