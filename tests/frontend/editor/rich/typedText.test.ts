// Typed characters put in by the rich editor itself, from the engine's
// `beforeinput`, in a real editor on a jsdom page: the bytes written (each
// a literal, every byte the typing did not touch kept), marks and input rules
// as for the engine's own insertion, one undo step for a run of typing, and
// the inputs left to the engine untouched.
import { undo } from "@packages/prosemirror-history";
import { TextSelection } from "@packages/prosemirror-state";
import type { EditorView } from "@packages/prosemirror-view";
import { chunkedPos } from "@src/editor/rich/chunks";
import { LONG_NOTE_CHARS, parseNote } from "@src/editor/rich/fromMarkdown";
import { isRest } from "@src/editor/rich/noteTail";
import { type RichEditor, type RichText, createRichEditor } from "@src/editor/rich/richEditor";

// jsdom lays nothing out: a range measures as an empty box where the editor
// scrolls the cursor into view.
const measures = ["getClientRects", "getBoundingClientRect"] as const;
const unmeasured = measures.map((name) => Range.prototype[name]);
beforeAll(() => {
  Range.prototype.getClientRects = () => [] as unknown as DOMRectList;
  Range.prototype.getBoundingClientRect = () => new DOMRect();
});
afterAll(() => {
  measures.forEach((name, i) => Object.assign(Range.prototype, { [name]: unmeasured[i] }));
});

interface Opened {
  readonly editor: RichEditor;
  readonly view: EditorView;
  written(): string;
  close(): void;
}

// Where `mark` stands in the document of `marked` parsed, a character of
// its text like any other (the editor's document holds it in chunks).
function placeOf(marked: string, mark: string): number {
  let found = -1;
  parseNote(marked).doc.descendants((node, pos) => {
    if (found < 0 && node.isText && node.text?.includes(mark)) found = pos + (node.text ?? "").indexOf(mark);
    return found < 0;
  });
  if (found < 0) throw new Error(`no ${mark} in ${marked}`);
  return found;
}

// A rich editor over `marked` with the cursor at its "‸" (or the text
// between "⟦" and "⟧" selected), shown there by the page as well.
function opened(marked: string, options: { readOnly?: boolean } = {}): Opened {
  const cursor = marked.includes("‸");
  const text = marked.replace(/[‸⟦⟧]/g, "");
  const from = placeOf(marked, cursor ? "‸" : "⟦");
  const to = cursor ? from : placeOf(marked, "⟧") - 1;
  const parent = document.createElement("div");
  document.body.append(parent);
  let last: RichText | null = null;
  const editor = createRichEditor({
    parent,
    text,
    placeholder: "",
    context: {} as never,
    readOnly: options.readOnly,
    onChange: (changed) => void (last = changed),
  });
  const { view } = editor;
  const { doc } = view.state;
  view.dispatch(view.state.tr.setSelection(TextSelection.create(doc, chunkedPos(doc, from), chunkedPos(doc, to))));
  shown(view);
  return {
    editor,
    view,
    written: () => (last === null ? text : last.toString()),
    close: () => {
      editor.destroy();
      parent.remove();
    },
  };
}

// The page shows the editor's selection, as the engine does after each edit.
function shown(view: EditorView): void {
  const { selection } = view.state;
  const anchor = view.domAtPos(selection.anchor);
  const head = view.domAtPos(selection.head);
  const page = document.getSelection() as Selection;
  page.setBaseAndExtent(anchor.node, anchor.offset, head.node, head.offset);
}

// An input event where the page shows the cursor, as the engine fires it
// before editing; whether the editor took it.
function input(view: EditorView, init: InputEventInit): boolean {
  const at = document.getSelection()?.anchorNode ?? view.dom;
  const target = at.nodeType === Node.TEXT_NODE ? (at.parentElement as HTMLElement) : (at as HTMLElement);
  const event = new InputEvent("beforeinput", { bubbles: true, cancelable: true, ...init });
  target.dispatchEvent(event);
  shown(view);
  return event.defaultPrevented;
}

// Types `text` character by character; how many the editor took.
function type(view: EditorView, text: string): number {
  let taken = 0;
  for (const data of text) if (input(view, { inputType: "insertText", data })) taken += 1;
  return taken;
}

const TYPED: readonly { name: string; note: string; typed: string; bold?: true; wanted: string }[] = [
  { name: "into a paragraph", note: "# T\r\n\r\nFirst para‸graph.\r\n\r\n- item\r\n", typed: "XY", wanted: "# T\r\n\r\nFirst paraXYgraph.\r\n\r\n- item\r\n" },
  { name: "at the end of bold text, which goes on", note: "Some __bold‸__ words\n", typed: "er", wanted: "Some __bolder__ words\n" },
  { name: "after a link, which does not", note: "See [site](https://x.org)‸ now\n", typed: "!", wanted: "See [site](https://x.org)! now\n" },
  { name: "over a selected word", note: "The ⟦quick⟧ fox\n\nOther.\n", typed: "slow", wanted: "The slow fox\n\nOther.\n" },
  { name: "with bold turned on first", note: "Buy ‸ today\n", bold: true, typed: "milk", wanted: "Buy **milk** today\n" },
  { name: "a heading's prefix", note: "Intro\n\n‸Title\n", typed: "## ", wanted: "Intro\n\n## Title\n" },
  { name: "a task's prefix in a list item", note: "- ‸eggs\n- milk\n", typed: "[ ] ", wanted: "- [ ] eggs\n- milk\n" },
  { name: "bold by its closing delimiter", note: "Say ‸ now\n", typed: "**hi**", wanted: "Say **hi** now\n" },
  { name: "italic after a word", note: "Say ‸ now\n", typed: "*so*", wanted: "Say *so* now\n" },
  { name: "underscores after a word, written as the note writes them", note: "Say ‸ now\n", typed: "__so__ and _on_", wanted: "Say **so** and *on* now\n" },
  { name: "code and strike", note: "Run ‸ now\n", typed: "`ls` or ~~rm~~", wanted: "Run `ls` or ~~rm~~ now\n" },
  { name: "a list item's text", note: "* one‸\n* two\n", typed: " more", wanted: "* one more\n* two\n" },
  { name: "a rule in an empty note", note: "‸", typed: "---", wanted: "---\n" },
  { name: "a rule's characters before a paragraph's text, which stays", note: "Intro\n\n‸Outro\n", typed: "---", wanted: "Intro\n\n---Outro\n" },
  { name: "a table cell", note: "| a | b |\n|:--|--:|\n| 1‸ | 2 |\n", typed: "0", wanted: "| a | b |\n| :--- | ---: |\n| 10 | 2 |\n" },
];

describe("typed text put in by the editor", () => {
  it.each(TYPED)("$name", ({ note, typed, bold, wanted }) => {
    const at = opened(note);
    try {
      if (bold) at.editor.command({ name: "bold" });
      shown(at.view);
      expect(type(at.view, typed)).toBe([...typed].length);
      expect(at.written()).toBe(wanted);
    } finally {
      at.close();
    }
  });

  it("undoes a run of typing in one step", () => {
    const note = "Alpha beta‸.\n\nGamma.\n";
    const at = opened(note);
    try {
      type(at.view, "xyz");
      expect(at.written()).toBe("Alpha betaxyz.\n\nGamma.\n");
      expect(undo(at.view.state, at.view.dispatch)).toBe(true);
      expect(at.written()).toBe(note.replace("‸", ""));
    } finally {
      at.close();
    }
  });

  it("types into a long note's beginning before and after the rest is read, the bytes as typed", async () => {
    let text = "";
    for (let n = 0; text.length < LONG_NOTE_CHARS + 4000; n++) text += `## Part ${n}\n\nSome *text* of part ${n}.\n\n- a\n- b\n\n`;
    const at = opened(text.replace("Some *text* of part 0.", "Some *text* of part 0‸."));
    try {
      expect(isRest(at.view.state.doc.lastChild)).toBe(true);
      type(at.view, "AB");
      const first = text.replace("of part 0.", "of part 0AB.");
      expect(at.written()).toBe(first);
      await vi.waitFor(() => expect(isRest(at.view.state.doc.lastChild)).toBe(false), { timeout: 20_000 });
      shown(at.view);
      type(at.view, "C");
      expect(at.written()).toBe(first.replace("0AB.", "0ABC."));
    } finally {
      at.close();
    }
  }, 60_000);
});

// A key as the engine sends it to the editor; whether the editor took it.
function press(view: EditorView, key: string): boolean {
  const event = new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true });
  view.dom.dispatchEvent(event);
  shown(view);
  return event.defaultPrevented;
}

describe("keys at the edge between the editor's chunks", () => {
  // Paragraph 64 is the first of the second chunk.
  const paragraphs = Array.from({ length: 80 }, (_, n) => `Paragraph ${n}.`);
  const text = `${paragraphs.join("\n\n")}\n`;

  it.each([
    ["Backspace at the start of the second chunk's first paragraph", "Backspace", text.replace("Paragraph 64.", "‸Paragraph 64.")],
    ["Delete at the end of the first chunk's last paragraph", "Delete", text.replace("Paragraph 63.", "Paragraph 63.‸")],
  ])("%s joins the two paragraphs, undone in a step", (_, key, marked) => {
    const at = opened(marked);
    try {
      expect(press(at.view, key)).toBe(true);
      expect(at.written()).toBe(text.replace("Paragraph 63.\n\nParagraph 64.", "Paragraph 63.Paragraph 64."));
      expect(undo(at.view.state, at.view.dispatch)).toBe(true);
      expect(at.written()).toBe(text);
    } finally {
      at.close();
    }
  });

  it.each([
    ["a list item", "- item 63", "- ", "- item 63\n- Paragraph 64."],
    ["a quote", "> quote 63", "> ", "> quote 63\n>\n> Paragraph 64."],
    ["a numbered item", "1. item 63", "2. ", "1. item 63\n2. Paragraph 64."],
  ])("Markdown's prefix typed at the second chunk's start joins %s before it", (_, last, typed, joined) => {
    const note = text.replace("Paragraph 63.", last);
    const at = opened(note.replace("Paragraph 64.", "‸Paragraph 64."));
    try {
      expect(type(at.view, typed)).toBe(typed.length);
      expect(at.written()).toBe(note.replace(`${last}\n\nParagraph 64.`, joined));
    } finally {
      at.close();
    }
  });

  it("Enter at the end of the first chunk's last paragraph starts one between the chunks", () => {
    const at = opened(text.replace("Paragraph 63.", "Paragraph 63.‸"));
    try {
      expect(press(at.view, "Enter")).toBe(true);
      expect(type(at.view, "new")).toBe(3);
      expect(at.written()).toBe(text.replace("Paragraph 63.\n\n", "Paragraph 63.\n\nnew\n\n"));
    } finally {
      at.close();
    }
  });

  it("opens at a place in a later chunk and tells the same place back", () => {
    const parent = document.createElement("div");
    document.body.append(parent);
    for (const n of [0, 63, 64, 70, 79]) {
      const place = text.indexOf(`Paragraph ${n}.`) + "Paragraph".length;
      const editor = createRichEditor({ parent, text, placeholder: "", context: {} as never, place, onChange: () => {} });
      try {
        expect(editor.view.state.selection.$head.parent.textContent).toBe(`Paragraph ${n}.`);
        expect(editor.place()).toBe(place);
      } finally {
        editor.destroy();
      }
    }
    parent.remove();
  });

  it("copies blocks from two chunks and pastes them into another as they were", () => {
    const from = text.indexOf("Paragraph 60.") + "Paragraph 6".length;
    const to = text.indexOf("Paragraph 70.") + "Paragraph 7".length;
    const at = opened(`${text.slice(0, from)}⟦${text.slice(from, to)}⟧${text.slice(to)}`);
    try {
      const copied = at.view.serializeForClipboard(at.view.state.selection.content());
      const into = chunkedPos(at.view.state.doc, placeOf(text.replace("Paragraph 5.", "Paragraph ‸5."), "‸"));
      at.view.dispatch(at.view.state.tr.setSelection(TextSelection.create(at.view.state.doc, into)));
      // the page's paste event, carrying HTML as a copy within the page does
      const html = copied.dom.innerHTML;
      const event = { clipboardData: { types: ["text/html", "text/plain"], files: [], getData: (type: string) => (type === "text/html" ? html : copied.text) } };
      expect(at.view.pasteHTML(html, event as unknown as ClipboardEvent)).toBe(true);
      const pasted = paragraphs.slice(61, 70).map((p) => `${p}\n\n`).join("");
      expect(at.written()).toBe(text.replace("Paragraph 5.", `Paragraph 0.\n\n${pasted}Paragraph 75.`));
    } finally {
      at.close();
    }
  });
});

const LEFT: readonly { name: string; init: InputEventInit; note?: string; readOnly?: true; elsewhere?: true }[] = [
  { name: "composition", init: { inputType: "insertCompositionText", data: "x" } },
  { name: "text while composing", init: { inputType: "insertText", data: "x", isComposing: true } },
  { name: "autocorrection", init: { inputType: "insertReplacementText", data: "x" } },
  { name: "deletion", init: { inputType: "deleteContentBackward" } },
  { name: "a new paragraph", init: { inputType: "insertParagraph" } },
  { name: "text with a line break", init: { inputType: "insertText", data: "a\nb" } },
  { name: "text without data", init: { inputType: "insertText", data: null } },
  { name: "a selection the page shows elsewhere", init: { inputType: "insertText", data: "x" }, elsewhere: true },
  { name: "a read-only editor", init: { inputType: "insertText", data: "x" }, readOnly: true },
  { name: "a selection over two blocks", init: { inputType: "insertText", data: "x" }, note: "One ⟦two\n\nthree⟧ four\n" },
];

describe("inputs left to the page's engine", () => {
  it.each(LEFT)("$name", ({ init, note, readOnly, elsewhere }) => {
    const marked = note ?? "Alpha ‸beta.\n\nGamma.\n";
    const at = opened(marked, { readOnly });
    try {
      const before = at.view.state.doc;
      if (elsewhere) {
        const other = at.view.domAtPos(at.view.state.doc.content.size - 2);
        document.getSelection()?.collapse(other.node, other.offset);
      }
      const target = (document.getSelection()?.anchorNode?.parentElement ?? at.view.dom) as HTMLElement;
      const event = new InputEvent("beforeinput", { bubbles: true, cancelable: true, ...init });
      target.dispatchEvent(event);
      expect(event.defaultPrevented).toBe(false);
      expect(at.view.state.doc).toBe(before);
    } finally {
      at.close();
    }
  });
});
