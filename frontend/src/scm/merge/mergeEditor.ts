// The editors of the merge editor, loaded with the diff editors' chunk: the
// three read-only versions (common ancestor, current, incoming) and the
// result, which starts as the working file and is edited freely. Above each
// conflict block of the result a bar takes the current side, the incoming
// side or both; the block's two sides are tinted.
import { defaultKeymap, history, historyKeymap } from "@codemirror/commands";
import { EditorState, type Extension, RangeSetBuilder, StateField } from "@codemirror/state";
import { Decoration, type DecorationSet, EditorView, WidgetType, drawSelection, keymap, lineNumbers } from "@codemirror/view";
import { t } from "../../i18n";
import { type ConflictBlock, type Take, conflictBlocks, taken } from "./markers";

const TAKES: readonly Take[] = ["current", "incoming", "both"];

class BlockBar extends WidgetType {
  constructor(
    readonly index: number,
    readonly total: number,
  ) {
    super();
  }

  override eq(other: BlockBar): boolean {
    return other.index === this.index && other.total === this.total;
  }

  toDOM(view: EditorView): HTMLElement {
    const bar = document.createElement("div");
    bar.className = "tw-conflict-bar";
    bar.dataset.block = String(this.index);
    const label = document.createElement("span");
    label.textContent = t("scm.merge.block", { index: this.index + 1, total: this.total });
    bar.append(label);
    for (const take of TAKES) {
      const button = document.createElement("button");
      button.type = "button";
      button.className = "tw-button tw-button-small";
      button.dataset.take = take;
      button.textContent = t(`scm.merge.take.${take}`);
      button.addEventListener("mousedown", (event) => event.preventDefault());
      button.addEventListener("click", () => {
        const block = conflictBlocks(view.state.doc.toString())[this.index];
        if (block !== undefined) view.dispatch({ changes: { from: block.from, to: block.to, insert: taken(block, take) } });
      });
      bar.append(button);
    }
    return bar;
  }

  override ignoreEvent(): boolean {
    return true;
  }
}

const currentLine = Decoration.line({ class: "tw-conflict-current" });
const incomingLine = Decoration.line({ class: "tw-conflict-incoming" });
const markerLine = Decoration.line({ class: "tw-conflict-marker" });

function decorate(state: EditorState, blocks: readonly ConflictBlock[]): DecorationSet {
  const builder = new RangeSetBuilder<Decoration>();
  blocks.forEach((block, index) => {
    builder.add(block.from, block.from, Decoration.widget({ widget: new BlockBar(index, blocks.length), block: true, side: -1 }));
    let side: Decoration = currentLine;
    for (let pos = block.from; pos < block.to && pos <= state.doc.length; ) {
      const line = state.doc.lineAt(pos);
      const isMarker = /^(<{7}|\|{7}|={7}|>{7})( |$)/.test(line.text);
      if (line.text === "=======") side = incomingLine;
      builder.add(line.from, line.from, isMarker ? markerLine : side);
      pos = line.to + 1;
    }
  });
  return builder.finish();
}

// A field, not a view plugin: block widgets change the document's height.
const conflictBars = StateField.define<DecorationSet>({
  create: (state) => decorate(state, conflictBlocks(state.doc.toString())),
  update: (value, transaction) => (transaction.docChanged ? decorate(transaction.state, conflictBlocks(transaction.state.doc.toString())) : value),
  provide: (field) => EditorView.decorations.from(field),
});

const common: Extension[] = [EditorState.lineSeparator.of("\n"), lineNumbers(), drawSelection(), EditorView.lineWrapping];

export function createVersionViewer(parent: HTMLElement, text: string, label: string): EditorView {
  return new EditorView({
    parent,
    state: EditorState.create({ doc: text, extensions: [...common, EditorState.readOnly.of(true), EditorView.contentAttributes.of({ "aria-label": label })] }),
  });
}

export interface ResultEditorOptions {
  readonly parent: HTMLElement;
  readonly text: string;
  readonly label: string;
  onChange(text: string, blocks: number): void;
}

export function createResultEditor(options: ResultEditorOptions): EditorView {
  return new EditorView({
    parent: options.parent,
    state: EditorState.create({
      doc: options.text,
      extensions: [
        ...common,
        history(),
        conflictBars,
        keymap.of([...historyKeymap, ...defaultKeymap]),
        EditorView.contentAttributes.of({ "aria-label": options.label }),
        EditorView.updateListener.of((update) => {
          if (!update.docChanged) return;
          const text = update.state.doc.toString();
          options.onChange(text, conflictBlocks(text).length);
        }),
      ],
    }),
  });
}
