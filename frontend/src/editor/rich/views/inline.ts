// Inline pieces drawn by the rich editor: pictures (fetched through the
// vault's asset URL; a failed fetch shows "unreadable"), links between notes
// (a click opens the note; one that names no note is marked), inline math
// (typeset, its source edited in place), tasks with a box that ticks.
import type { Node } from "prosemirror-model";
import type { EditorView, NodeView } from "prosemirror-view";
import { t } from "../../../i18n";
import type { RichEditorContext } from "../context";
import { wikiLinkLabel } from "../schema";
import { mathPreview } from "./previews";

const PICTURE = /\.(avif|bmp|gif|jpe?g|png|svg|webp)$/i;

// Pictures are shown from a fetched copy: an SVG drawn by <img> runs nothing.
async function pictureUrl(context: RichEditorContext, src: string): Promise<string | null> {
  if (/^(https?:|data:image\/)/i.test(src)) return src;
  const path = context.resolveFile(decodeURI(src));
  if (path === null) return null;
  const response = await fetch(await context.assetUrl(path));
  if (!response.ok) return null;
  return URL.createObjectURL(await response.blob());
}

export class PictureView implements NodeView {
  readonly dom: HTMLElement;
  private url: string | null = null;

  constructor(node: Node, context: RichEditorContext) {
    this.dom = document.createElement("span");
    this.dom.className = "tw-picture";
    const src = node.type.name === "wiki_link" ? (node.attrs.target as string) : (node.attrs.src as string);
    const alt = node.type.name === "wiki_link" ? src : (node.attrs.alt as string);
    this.dom.dataset.src = src;
    void pictureUrl(context, src)
      .catch(() => null)
      .then((url) => {
        if (url === null) return this.unreadable(src);
        this.url = url.startsWith("blob:") ? url : null;
        const img = document.createElement("img");
        img.alt = alt;
        img.src = url;
        img.draggable = false;
        img.addEventListener("error", () => this.unreadable(src));
        this.dom.replaceChildren(img);
        this.dom.dataset.state = "shown";
      });
  }

  private unreadable(src: string): void {
    this.dom.dataset.state = "unreadable";
    this.dom.replaceChildren(Object.assign(document.createElement("span"), { className: "tw-picture-unreadable", textContent: t("richEditor.unreadable", { name: src }) }));
  }

  destroy(): void {
    if (this.url !== null) URL.revokeObjectURL(this.url);
  }
}

export class WikiLinkView implements NodeView {
  readonly dom: HTMLElement;

  constructor(node: Node, context: RichEditorContext) {
    const target = node.attrs.target as string;
    const path = context.resolveNote(target) ?? context.resolveFile(target);
    this.dom = document.createElement("a");
    this.dom.className = `tw-wiki-link${path === null ? " tw-unresolved" : ""}`;
    this.dom.textContent = wikiLinkLabel(node);
    this.dom.title = path === null ? t("richEditor.noSuchNote", { name: target }) : path;
    this.dom.dataset.target = target;
    this.dom.addEventListener("mousedown", (event) => event.preventDefault());
    this.dom.addEventListener("click", (event) => {
      event.preventDefault();
      if (path !== null) context.openNote(path);
    });
  }

  stopEvent(event: Event): boolean {
    return event.type === "click" || event.type === "mousedown";
  }
}

export const isPictureTarget = (target: string) => PICTURE.test(target);

export class InlineMathView implements NodeView {
  readonly dom: HTMLElement;
  private input: HTMLInputElement | null = null;

  constructor(
    private node: Node,
    private readonly view: EditorView,
    private readonly getPos: () => number | undefined,
    private readonly readOnly = false,
  ) {
    this.dom = document.createElement("span");
    this.dom.className = "tw-math-inline";
    this.render();
  }

  private render(): void {
    const tex = this.node.attrs.tex as string;
    this.dom.textContent = tex;
    void mathPreview(tex, false).then((shown) => {
      if (shown !== null && this.input === null && (this.node.attrs.tex as string) === tex) this.dom.replaceChildren(shown);
    });
  }

  selectNode(): void {
    if (this.input !== null || this.readOnly) return;
    const input = document.createElement("input");
    input.className = "tw-math-input";
    input.value = this.node.attrs.tex as string;
    input.setAttribute("aria-label", t("richEditor.mathSource"));
    const commit = () => {
      const pos = this.getPos();
      const tex = input.value;
      this.input = null;
      if (pos !== undefined && tex !== this.node.attrs.tex)
        this.view.dispatch(this.view.state.tr.setNodeMarkup(pos, undefined, { tex }));
      else this.render();
      this.view.focus();
    };
    input.addEventListener("keydown", (event) => {
      if (event.key === "Enter" || event.key === "Escape") {
        event.preventDefault();
        commit();
      }
    });
    input.addEventListener("blur", () => this.input === input && commit());
    this.input = input;
    this.dom.replaceChildren(input);
    input.focus();
  }

  deselectNode(): void {
    if (this.input !== null) this.input.blur();
  }

  update(node: Node): boolean {
    if (node.type !== this.node.type) return false;
    this.node = node;
    if (this.input === null) this.render();
    return true;
  }

  stopEvent(event: Event): boolean {
    return this.input !== null && event.target === this.input;
  }

  ignoreMutation(): boolean {
    return true;
  }
}

export class TaskItemView implements NodeView {
  readonly dom: HTMLElement;
  readonly contentDOM: HTMLElement;
  private readonly box: HTMLInputElement | null;

  constructor(
    private node: Node,
    view: EditorView,
    getPos: () => number | undefined,
    readOnly = false,
  ) {
    this.dom = document.createElement("li");
    this.contentDOM = document.createElement("div");
    this.contentDOM.className = "tw-item-content";
    if (node.attrs.checked === null) {
      this.box = null;
      this.dom.append(this.contentDOM);
      return;
    }
    this.dom.className = "tw-task";
    this.box = document.createElement("input");
    this.box.type = "checkbox";
    this.box.className = "tw-task-box";
    this.box.contentEditable = "false";
    this.box.checked = node.attrs.checked === true;
    this.box.disabled = readOnly;
    this.box.addEventListener("mousedown", (event) => event.preventDefault());
    // The box ticks itself; the document follows (a prevented click would
    // turn the box back after the document had ticked it).
    this.box.addEventListener("click", () => {
      const pos = getPos();
      if (pos === undefined) return;
      view.dispatch(view.state.tr.setNodeMarkup(pos, undefined, { ...this.node.attrs, checked: !(this.node.attrs.checked as boolean) }));
    });
    this.dom.dataset.checked = String(this.box.checked);
    this.dom.append(this.box, this.contentDOM);
  }

  update(node: Node): boolean {
    if (node.type !== this.node.type || (node.attrs.checked === null) !== (this.box === null)) return false;
    this.node = node;
    if (this.box !== null) {
      this.box.checked = node.attrs.checked === true;
      this.dom.dataset.checked = String(this.box.checked);
    }
    return true;
  }

  stopEvent(event: Event): boolean {
    return event.target === this.box;
  }

  ignoreMutation(mutation: { target: globalThis.Node; type: string }): boolean {
    return this.box !== null && (mutation.target === this.box || mutation.target === this.dom) && mutation.type === "attributes";
  }
}
