// Blame inside the Markdown source editor, loaded with the editor's chunk:
// each line's last commit kept on the line as the text is edited (a new
// line has none until the next save is blamed), a gutter with the author and
// age at the first line of each commit's run, and the cursor line's commit
// at its end. The gutter and the line's end are switched on and off apart.
import { Compartment, type EditorState, type Extension, StateEffect, StateField } from "@codemirror/state";
import { Decoration, type DecorationSet, EditorView, GutterMarker, WidgetType, gutter } from "@codemirror/view";
import type { BlameLine } from "../../commands";

export interface BlameText {
  // The gutter's text for a line's commit, and the longer one of its end.
  short(line: BlameLine): string;
  long(line: BlameLine): string;
  title(line: BlameLine): string;
}

// The records by the position where their line starts now.
type Held = ReadonlyMap<number, BlameLine>;

const setBlame = StateEffect.define<readonly BlameLine[]>();

const blameField = StateField.define<Held>({
  create: () => new Map(),
  update(held, tr) {
    for (const effect of tr.effects)
      if (effect.is(setBlame)) {
        const next = new Map<number, BlameLine>();
        for (const record of effect.value)
          if (record.line >= 1 && record.line <= tr.state.doc.lines) next.set(tr.state.doc.line(record.line).from, record);
        return next;
      }
    if (!tr.docChanged || held.size === 0) return held;
    const next = new Map<number, BlameLine>();
    for (const [from, record] of held) {
      const mapped = tr.changes.mapPos(from, 1);
      if (tr.state.doc.lineAt(mapped).from === mapped && !next.has(mapped)) next.set(mapped, record);
    }
    return next;
  },
});

export function blameAt(state: EditorState, position: number): BlameLine | null {
  return state.field(blameField, false)?.get(state.doc.lineAt(position).from) ?? null;
}

class BlameMarker extends GutterMarker {
  constructor(
    readonly record: BlameLine,
    readonly first: boolean,
    readonly texts: BlameText,
  ) {
    super();
  }

  override eq(other: BlameMarker): boolean {
    return other.record === this.record && other.first === this.first;
  }

  override toDOM(): Node {
    const span = document.createElement("span");
    span.className = `tw-blame-mark${this.record.isUncommitted ? " tw-blame-uncommitted" : ""}`;
    span.dataset.commit = this.record.commitId;
    span.dataset.author = this.record.authorName;
    span.dataset.line = String(this.record.line);
    span.title = this.texts.title(this.record);
    span.textContent = this.first ? this.texts.short(this.record) : "";
    return span;
  }
}

class LineEnd extends WidgetType {
  constructor(readonly text: string) {
    super();
  }

  override eq(other: LineEnd): boolean {
    return other.text === this.text;
  }

  toDOM(): HTMLElement {
    const span = document.createElement("span");
    span.className = "tw-blame-line-end";
    span.textContent = this.text;
    return span;
  }
}

function lineEnd(texts: BlameText): Extension {
  return EditorView.decorations.compute([blameField, "selection", "doc"], (state): DecorationSet => {
    const line = state.doc.lineAt(state.selection.main.head);
    const record = blameAt(state, line.from);
    if (record === null) return Decoration.none;
    return Decoration.set([Decoration.widget({ widget: new LineEnd(texts.long(record)), side: 1 }).range(line.to)]);
  });
}

function blameGutter(texts: BlameText, open: (commitId: string) => void): Extension {
  return gutter({
    class: "tw-blame-gutter",
    lineMarker(view, block) {
      const record = blameAt(view.state, block.from);
      if (record === null) return null;
      const previous = block.from > 0 ? blameAt(view.state, block.from - 1) : null;
      return new BlameMarker(record, previous?.commitId !== record.commitId, texts);
    },
    lineMarkerChange: (update) => update.docChanged || update.transactions.some((tr) => tr.effects.some((e) => e.is(setBlame))),
    domEventHandlers: {
      click(view, block) {
        const record = blameAt(view.state, block.from);
        if (record !== null && !record.isUncommitted) open(record.commitId);
        return record !== null;
      },
    },
  });
}

export interface BlameShown {
  readonly gutter: boolean;
  readonly lineEnd: boolean;
}

export interface BlameEditor {
  show(shown: BlameShown): void;
  set(lines: readonly BlameLine[]): void;
}

export function attachBlame(
  view: EditorView,
  texts: BlameText,
  hooks: { onCursor(line: BlameLine | null): void; onOpen(commitId: string): void },
  shown: BlameShown,
): BlameEditor {
  const gutterSlot = new Compartment();
  const endSlot = new Compartment();
  const parts = (s: BlameShown) => ({ gutter: s.gutter ? blameGutter(texts, hooks.onOpen) : [], end: s.lineEnd ? lineEnd(texts) : [] });
  const initial = parts(shown);
  view.dispatch({
    effects: StateEffect.appendConfig.of([
      blameField,
      gutterSlot.of(initial.gutter),
      endSlot.of(initial.end),
      EditorView.updateListener.of((update) => {
        if (update.selectionSet || update.focusChanged || update.transactions.some((tr) => tr.effects.some((e) => e.is(setBlame))))
          if (update.view.hasFocus || update.selectionSet) hooks.onCursor(blameAt(update.state, update.state.selection.main.head));
      }),
    ]),
  });
  return {
    show(next) {
      const p = parts(next);
      view.dispatch({ effects: [gutterSlot.reconfigure(p.gutter), endSlot.reconfigure(p.end)] });
    },
    set(lines) {
      view.dispatch({ effects: setBlame.of(lines) });
    },
  };
}
