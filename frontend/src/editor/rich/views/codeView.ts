// A block of source text inside the rich editor, edited in CodeMirror: code
// (its language loaded when first named), math and diagrams (with their
// rendering under the source), front matter and the opaque blocks. Changes
// flow both ways; the arrow keys leave the block at its edges, undo is the
// document's. A block is drawn as plain text until it first comes into view
// or the cursor enters it: a long note holds hundreds of blocks, and each
// editor made costs its share of the open and of every selection change.
import { LanguageDescription, syntaxHighlighting, defaultHighlightStyle } from "@codemirror/language";
import { Compartment, EditorState as CodeState } from "@codemirror/state";
import { EditorView as CodeEditor, type KeyBinding, keymap as codeKeymap } from "@codemirror/view";
import { exitCode } from "prosemirror-commands";
import { redo, undo } from "prosemirror-history";
import type { Node } from "prosemirror-model";
import { Selection, TextSelection } from "prosemirror-state";
import type { EditorView, NodeView } from "prosemirror-view";

export interface CodeViewOptions {
  readonly label?: (node: Node) => string | null;
  readonly language?: (node: Node) => string;
  // Rendering under the source, redrawn a moment after each change.
  readonly preview?: (text: string, node: Node) => Promise<globalThis.Node | null>;
  // Lets the block's language be typed above it.
  readonly editableLanguage?: boolean;
  // Shown, never changed.
  readonly readOnly?: boolean;
  // Buttons over the block (given the rendering under it, if any).
  readonly actions?: (node: () => Node, preview: HTMLElement | null) => readonly CodeAction[];
}

export interface CodeAction {
  readonly id: string;
  readonly label: string;
  run(): void;
}

let codeLanguages: Promise<readonly LanguageDescription[]> | null = null;
const languageList = () => (codeLanguages ??= import("@codemirror/language-data").then((m) => m.languages));

// Each block not yet edited, told when it comes into view.
const waiting = new Map<Element, () => void>();
let watcher: IntersectionObserver | null | undefined;
function watch(element: Element, shown: () => void): boolean {
  watcher ??=
    typeof IntersectionObserver === "undefined"
      ? null
      : new IntersectionObserver((entries) => {
          for (const entry of entries) if (entry.isIntersecting) waiting.get(entry.target)?.();
        });
  if (watcher === null) return false;
  waiting.set(element, shown);
  watcher.observe(element);
  return true;
}
function unwatch(element: Element): void {
  if (waiting.delete(element)) watcher?.unobserve(element);
}

export class CodeView implements NodeView {
  readonly dom: HTMLElement;
  private cm: CodeEditor | null = null;
  // The text as drawn before the editor is made.
  private plain: HTMLElement | null = null;
  private readonly language = new Compartment();
  private readonly previewBox: HTMLElement | null;
  private readonly labelBox: HTMLElement | HTMLInputElement | null;
  private updating = false;
  private shownLanguage = "";
  private previewTimer: ReturnType<typeof setTimeout> | null = null;

  constructor(
    private node: Node,
    private readonly view: EditorView,
    private readonly getPos: () => number | undefined,
    private readonly options: CodeViewOptions,
  ) {
    this.dom = document.createElement("div");
    this.dom.className = `tw-code-view tw-${node.type.name.replace(/_/g, "-")}`;
    const label = options.label?.(node) ?? null;
    if (options.editableLanguage) {
      const input = document.createElement("input");
      input.className = "tw-code-language";
      input.placeholder = "language";
      input.value = (node.attrs.language as string) ?? "";
      input.setAttribute("aria-label", "Language of the code block");
      input.addEventListener("change", () => this.setLanguage(input.value.trim()));
      this.labelBox = input;
      this.dom.append(input);
    } else if (label !== null) {
      this.labelBox = document.createElement("span");
      this.labelBox.className = "tw-code-label";
      this.labelBox.textContent = label;
      this.dom.append(this.labelBox);
    } else this.labelBox = null;
    const actionBar = options.actions === undefined ? null : document.createElement("div");
    if (actionBar !== null) {
      actionBar.className = "tw-code-actions";
      actionBar.contentEditable = "false";
      this.dom.append(actionBar);
    }
    this.plain = document.createElement("pre");
    this.plain.className = "tw-code-text";
    this.plain.textContent = node.textContent;
    this.plain.addEventListener("mousedown", (event) => {
      event.preventDefault();
      this.edit().focus();
      const at = this.cm?.posAtCoords({ x: event.clientX, y: event.clientY });
      if (at != null) this.cm?.dispatch({ selection: { anchor: at } });
    });
    this.dom.append(this.plain);
    this.previewBox = options.preview ? document.createElement("div") : null;
    if (this.previewBox !== null) {
      this.previewBox.className = "tw-code-preview";
      this.previewBox.contentEditable = "false";
      this.dom.append(this.previewBox);
      this.renderPreview();
    }
    if (actionBar !== null) this.showActions(actionBar);
    if (!watch(this.dom, () => this.edit())) this.edit();
  }

  // The block's editor, made on first use in place of the plain text.
  private edit(): CodeEditor {
    if (this.cm !== null) return this.cm;
    unwatch(this.dom);
    const options = this.options;
    this.cm = new CodeEditor({
      state: CodeState.create({
        doc: this.node.textContent,
        extensions: [
          codeKeymap.of(this.keys()),
          this.language.of([]),
          CodeState.readOnly.of(options.readOnly === true),
          CodeEditor.editable.of(options.readOnly !== true),
          syntaxHighlighting(defaultHighlightStyle, { fallback: true }),
          CodeEditor.lineWrapping,
          CodeEditor.updateListener.of((update) => {
            if (!this.updating && update.docChanged) this.forward(update);
            if (!this.updating && update.focusChanged && update.view.hasFocus) this.forwardSelection();
          }),
        ],
      }),
    });
    this.plain?.replaceWith(this.cm.dom);
    this.plain = null;
    void this.loadLanguage();
    return this.cm;
  }

  private showActions(bar: HTMLElement): void {
    const actions = this.options.actions?.(() => this.node, this.previewBox) ?? [];
    bar.replaceChildren(
      ...actions.map((action) => {
        const button = document.createElement("button");
        button.type = "button";
        button.className = "tw-code-action";
        button.dataset.action = action.id;
        button.textContent = action.label;
        button.addEventListener("mousedown", (event) => event.preventDefault());
        button.addEventListener("click", () => action.run());
        return button;
      }),
    );
  }

  private keys(): KeyBinding[] {
    const leave = (unit: "line" | "char", dir: -1 | 1) => () => this.leave(unit, dir);
    return [
      { key: "ArrowUp", run: leave("line", -1) },
      { key: "ArrowLeft", run: leave("char", -1) },
      { key: "ArrowDown", run: leave("line", 1) },
      { key: "ArrowRight", run: leave("char", 1) },
      { key: "Ctrl-Enter", run: () => this.exit() },
      { key: "Mod-z", run: () => undo(this.view.state, this.view.dispatch) },
      { key: "Shift-Mod-z", run: () => redo(this.view.state, this.view.dispatch) },
      { key: "Mod-y", run: () => redo(this.view.state, this.view.dispatch) },
    ];
  }

  private exit(): boolean {
    if (!exitCode(this.view.state, this.view.dispatch)) return false;
    this.view.focus();
    return true;
  }

  private leave(unit: "line" | "char", dir: -1 | 1): boolean {
    const cm = this.edit();
    const { main } = cm.state.selection;
    if (!main.empty) return false;
    const edge = unit === "line" ? cm.state.doc.lineAt(main.head) : null;
    const atEdge =
      unit === "line"
        ? dir < 0
          ? edge?.number === 1
          : edge?.number === cm.state.doc.lines
        : dir < 0
          ? main.head === 0
          : main.head === cm.state.doc.length;
    if (!atEdge) return false;
    const pos = this.getPos();
    if (pos === undefined) return false;
    const target = dir < 0 ? pos : pos + this.node.nodeSize;
    const selection = Selection.near(this.view.state.doc.resolve(target), dir);
    this.view.dispatch(this.view.state.tr.setSelection(selection).scrollIntoView());
    this.view.focus();
    return true;
  }

  // CodeMirror's change as a replacement of the node's text.
  private forward(update: import("@codemirror/view").ViewUpdate): void {
    const pos = this.getPos();
    if (pos === undefined) return;
    const start = pos + 1;
    const tr = this.view.state.tr;
    let offset = 0;
    update.changes.iterChanges((fromA, toA, _fromB, _toB, inserted) => {
      const text = inserted.toString();
      const from = start + fromA + offset;
      const to = start + toA + offset;
      if (text) tr.replaceWith(from, to, this.view.state.schema.text(text));
      else tr.delete(from, to);
      offset += text.length - (toA - fromA);
    });
    const { main } = update.state.selection;
    tr.setSelection(TextSelection.create(tr.doc, start + main.anchor, start + main.head));
    this.view.dispatch(tr);
  }

  private forwardSelection(): void {
    const pos = this.getPos();
    if (pos === undefined) return;
    const { main } = this.edit().state.selection;
    const start = pos + 1;
    const selection = TextSelection.create(this.view.state.doc, start + main.anchor, start + main.head);
    if (!selection.eq(this.view.state.selection)) this.view.dispatch(this.view.state.tr.setSelection(selection));
  }

  setSelection(anchor: number, head: number): void {
    const cm = this.edit();
    cm.focus();
    this.updating = true;
    cm.dispatch({ selection: { anchor, head } });
    this.updating = false;
  }

  selectNode(): void {
    this.edit().focus();
  }

  update(node: Node): boolean {
    if (node.type !== this.node.type) return false;
    const languageChanged = node.attrs.language !== this.node.attrs.language;
    this.node = node;
    const next = node.textContent;
    if (this.cm === null) {
      if (this.plain !== null && this.plain.textContent !== next) {
        this.plain.textContent = next;
        this.renderPreview();
      }
    } else if (next !== this.cm.state.doc.toString()) {
      const current = this.cm.state.doc.toString();
      let start = 0;
      while (start < next.length && start < current.length && next.charCodeAt(start) === current.charCodeAt(start)) start += 1;
      let endNext = next.length;
      let endCurrent = current.length;
      while (endNext > start && endCurrent > start && next.charCodeAt(endNext - 1) === current.charCodeAt(endCurrent - 1)) {
        endNext -= 1;
        endCurrent -= 1;
      }
      this.updating = true;
      this.cm.dispatch({ changes: { from: start, to: endCurrent, insert: next.slice(start, endNext) } });
      this.updating = false;
      this.renderPreview();
    }
    if (languageChanged) {
      const bar = this.dom.querySelector<HTMLElement>(":scope > .tw-code-actions");
      if (bar !== null) this.showActions(bar);
      if (this.labelBox instanceof HTMLInputElement) this.labelBox.value = (node.attrs.language as string) ?? "";
      void this.loadLanguage();
      this.renderPreview();
    }
    return true;
  }

  private setLanguage(language: string): void {
    const pos = this.getPos();
    if (pos === undefined) return;
    this.view.dispatch(this.view.state.tr.setNodeMarkup(pos, undefined, { ...this.node.attrs, language }));
  }

  private async loadLanguage(): Promise<void> {
    const cm = this.cm;
    const name = (this.options.language?.(this.node) ?? "").split(/\s/)[0];
    if (cm === null || name === this.shownLanguage) return;
    this.shownLanguage = name;
    if (name === "") {
      cm.dispatch({ effects: this.language.reconfigure([]) });
      return;
    }
    const description = LanguageDescription.matchLanguageName(await languageList(), name, true);
    const support = await description?.load().catch(() => null);
    if (this.shownLanguage === name) cm.dispatch({ effects: this.language.reconfigure(support ?? []) });
  }

  private renderPreview(): void {
    if (this.previewBox === null || this.options.preview === undefined) return;
    if (this.previewTimer !== null) clearTimeout(this.previewTimer);
    const box = this.previewBox;
    const preview = this.options.preview;
    this.previewTimer = setTimeout(() => {
      const text = this.node.textContent;
      void preview(text, this.node).then(
        (shown) => {
          if (this.node.textContent !== text) return;
          box.replaceChildren(...(shown === null ? [] : [shown]));
          box.hidden = shown === null;
        },
        (error: unknown) => {
          box.replaceChildren(Object.assign(document.createElement("p"), { className: "tw-preview-error", textContent: String(error instanceof Error ? error.message : error) }));
        },
      );
    }, 150);
  }

  stopEvent(): boolean {
    return true;
  }

  ignoreMutation(): boolean {
    return true;
  }

  destroy(): void {
    if (this.previewTimer !== null) clearTimeout(this.previewTimer);
    unwatch(this.dom);
    this.cm?.destroy();
  }
}
