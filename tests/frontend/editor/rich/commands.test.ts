// The formatting commands as a table: a note, a selection in it (the text
// between "[" and "]", or a cursor at "|", placed in the rich editor's
// document as switching editors would), a command, the Markdown after; once
// in the rich editor's document, once as edits of the source.
import { EditorState, TextSelection } from "@packages/prosemirror-state";
import type { EditorCommand } from "@src/editor/commands";
import { richCommand } from "@src/editor/rich/commands";
import { parseNote } from "@src/editor/rich/fromMarkdown";
import { documentPlace } from "@src/editor/rich/place";
import { serialiseNote } from "@src/editor/rich/toMarkdown";
import { sourceCommand } from "@src/editor/source/sourceCommands";

const h = (level: 1 | 2 | 3 | 4 | 5 | 6): EditorCommand => ({ name: "heading", level });
const c = (name: Exclude<EditorCommand["name"], "heading">): EditorCommand => ({ name });

// The selection markers' places in the text without them.
function marked(text: string): { text: string; from: number; to: number } {
  const cursor = text.indexOf("|");
  if (cursor >= 0) return { text: text.replace("|", ""), from: cursor, to: cursor };
  const from = text.indexOf("[");
  const to = text.indexOf("]") - 1;
  return { text: text.replace("[", "").replace("]", ""), from, to };
}

function rich(markdown: string, command: EditorCommand): string {
  const sel = marked(markdown);
  const note = parseNote(sel.text);
  let state = EditorState.create({ doc: note.doc });
  const from = documentPlace(note.doc, note, sel.from);
  const to = documentPlace(note.doc, note, sel.to);
  state = state.apply(state.tr.setSelection(TextSelection.create(state.doc, from, to)));
  let after = state;
  richCommand(command)(state, (tr) => (after = state.apply(tr)));
  return serialiseNote(after.doc, note);
}

function source(text: string, command: EditorCommand): string {
  const sel = marked(text);
  const result = sourceCommand(sel.text, sel.from, sel.to, command);
  let out = sel.text;
  for (const edit of [...result.edits].reverse()) out = out.slice(0, edit.from) + edit.insert + out.slice(edit.to);
  return out;
}

type Case = [string, string, EditorCommand, string];

describe("formatting commands in the rich editor", () => {
  const cases: Case[] = [
    ["heading 1 on a paragraph", "Plan |the day\n", h(1), "# Plan the day\n"],
    ["heading 3 on a paragraph", "Plan |the day\n", h(3), "### Plan the day\n"],
    ["heading 2 again makes a paragraph", "## Plan |the day\n", h(2), "Plan the day\n"],
    ["heading 2 on a heading 1", "# Plan |the day\n", h(2), "## Plan the day\n"],
    ["heading 6", "x|y\n", h(6), "###### xy\n"],
    ["no heading", "### Plan |the day\n", c("paragraph"), "Plan the day\n"],
    ["bold a word", "Plan [the] day\n", c("bold"), "Plan **the** day\n"],
    ["bold again removes it", "Plan **[the]** day\n", c("bold"), "Plan the day\n"],
    ["italic a word", "Plan [the] day\n", c("italic"), "Plan *the* day\n"],
    ["strike a word", "Plan [the] day\n", c("strike"), "Plan ~~the~~ day\n"],
    ["code a word", "Run [make] now\n", c("code"), "Run `make` now\n"],
    ["quote a paragraph", "Wise |words\n", c("quote"), "> Wise words\n"],
    ["unquote", "> Wise |words\n", c("quote"), "Wise words\n"],
    ["code block", "print(|1)\n", c("codeBlock"), "```\nprint(1)\n```\n"],
    ["bullet list", "Milk|\n", c("bulletList"), "- Milk\n"],
    ["numbered list", "Milk|\n", c("orderedList"), "1. Milk\n"],
    ["checklist", "Milk|\n", c("taskList"), "- [ ] Milk\n"],
    ["checklist off a checklist", "- [ ] Milk|\n", c("taskList"), "Milk\n"],
    ["bullets to a checklist", "- Milk|\n- Eggs\n", c("taskList"), "- [ ] Milk\n- [ ] Eggs\n"],
    ["bullets to numbers", "- Milk|\n- Eggs\n", c("orderedList"), "1. Milk\n2. Eggs\n"],
    ["clear formatting", "[**bold** and *it*]\n", c("clearMarks"), "bold and it\n"],
  ];
  it.each(cases)("%s", (_, before, command, after) => expect(rich(before, command)).toBe(after));

  it("keeps the text around a changed block", () => {
    // the paragraph after the heading keeps its bytes, the tight gap too
    expect(rich("Title|\n\nbody  text\n- a\n", h(1))).toBe("# Title\n\nbody  text\n- a\n");
    expect(rich("intro\n\nTitle|\n\n* keep\n*   this\n", h(2))).toBe("intro\n\n## Title\n\n* keep\n*   this\n");
  });
});

describe("formatting commands in the source editor", () => {
  const cases: Case[] = [
    ["heading 1 on a line", "Plan |the day\n", h(1), "# Plan the day\n"],
    ["heading 2 on a heading 1", "# Plan |the day\n", h(2), "## Plan the day\n"],
    ["heading 2 again removes it", "## Plan |the day\n", h(2), "Plan the day\n"],
    ["no heading", "### Plan |the day\n", c("paragraph"), "Plan the day\n"],
    ["bold a word", "Plan [the] day\n", c("bold"), "Plan **the** day\n"],
    ["bold again (delimiters outside)", "Plan **[the]** day\n", c("bold"), "Plan the day\n"],
    ["bold again (delimiters inside)", "Plan [**the**] day\n", c("bold"), "Plan the day\n"],
    ["bold at a cursor", "Plan | day\n", c("bold"), "Plan **** day\n"],
    ["italic a word", "Plan [the] day\n", c("italic"), "Plan *the* day\n"],
    ["strike a word", "Plan [the] day\n", c("strike"), "Plan ~~the~~ day\n"],
    ["code a word", "Run [make] now\n", c("code"), "Run `make` now\n"],
    ["quote two lines", "[one\ntwo]\n", c("quote"), "> one\n> two\n"],
    ["unquote", "> one|\n", c("quote"), "one\n"],
    ["code block", "[print(1)]\n", c("codeBlock"), "```\nprint(1)\n```\n"],
    ["code block off", "```\nprint(|1)\n```\n", c("codeBlock"), "print(1)\n"],
    ["bullet list", "[Milk\nEggs]\n", c("bulletList"), "- Milk\n- Eggs\n"],
    ["bullets off", "[- Milk\n- Eggs]\n", c("bulletList"), "Milk\nEggs\n"],
    ["numbered list", "[Milk\nEggs]\n", c("orderedList"), "1. Milk\n2. Eggs\n"],
    ["bullets to numbers", "[- Milk\n- Eggs]\n", c("orderedList"), "1. Milk\n2. Eggs\n"],
    ["checklist", "Milk|\n", c("taskList"), "- [ ] Milk\n"],
    ["checklist off", "- [x] Milk|\n", c("taskList"), "Milk\n"],
    ["clear formatting", "[**bold**, *it*, ~~gone~~ and `code`]\n", c("clearMarks"), "bold, it, gone and code\n"],
    ["a CRLF note keeps its line endings", "[one\r\ntwo]\r\n", c("bulletList"), "- one\r\n- two\r\n"],
  ];
  it.each(cases)("%s", (_, before, command, after) => expect(source(before, command)).toBe(after));
});
