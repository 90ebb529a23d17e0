// Boards through the same serialiser as the editor: each operation on a
// board note as a table of the note before and the exact note after; a
// moved card keeps its bytes, and nothing outside the cards changes.
import { EditorState, type Transaction } from "@packages/prosemirror-state";
import { addCard, addColumn, boardOf, cardText, editCard, moveCard, removeCard, toggleCard } from "@src/editor/rich/board/board";
import { newBoardText } from "@src/editor/rich/board/newBoard";
import { parseNote } from "@src/editor/rich/fromMarkdown";
import { serialiseNote } from "@src/editor/rich/toMarkdown";
import { readFrontMatter } from "@src/vault/model/frontMatter";

const BOARD = [
  "---",
  "board: true",
  "title: Kitchen",
  "---",
  "",
  "Notes above the columns stay.",
  "",
  "## To do",
  "",
  "* buy _flour_",
  "* [ ] fix the tap",
  "",
  "## Doing",
  "",
  "* bake   bread",
  "",
  "## Done",
  "",
].join("\n");

function run(text: string, change: (state: EditorState) => Transaction | null): string {
  const note = parseNote(text);
  const state = EditorState.create({ doc: note.doc });
  const tr = change(state);
  return serialiseNote(tr === null ? state.doc : state.apply(tr).doc, note);
}

describe("a board", () => {
  it("reads columns and cards from the note", () => {
    const columns = boardOf(parseNote(BOARD).doc);
    expect(columns.map((c) => [c.title, c.cards.map(cardText)])).toEqual([
      ["To do", ["buy flour", "fix the tap"]],
      ["Doing", ["bake   bread"]],
      ["Done", []],
    ]);
    expect(readFrontMatter(BOARD).board).toBe(true);
  });

  it("is made as a plain Markdown note", () => {
    const text = newBoardText(["To do", "Doing", "Done"]);
    expect(text).toBe("---\nboard: true\n---\n\n## To do\n\n## Doing\n\n## Done\n");
    expect(boardOf(parseNote(text).doc).map((c) => c.title)).toEqual(["To do", "Doing", "Done"]);
    expect(run(text, () => null)).toBe(text);
  });

  const cases: [string, (state: EditorState) => Transaction | null, string][] = [
    [
      "a card moved to another column keeps its bytes",
      (s) => moveCard(s, { column: 0, card: 0 }, { column: 1, index: 1 }),
      BOARD.replace("* buy _flour_\n* [ ] fix", "* [ ] fix").replace("* bake   bread\n", "* bake   bread\n* buy _flour_\n"),
    ],
    [
      "a card moved into an empty column makes its list",
      (s) => moveCard(s, { column: 1, card: 0 }, { column: 2, index: 0 }),
      BOARD.replace("## Doing\n\n* bake   bread\n\n## Done\n", "## Doing\n\n## Done\n\n* bake   bread\n"),
    ],
    [
      "a card moved up within its column",
      (s) => moveCard(s, { column: 0, card: 1 }, { column: 0, index: 0 }),
      BOARD.replace("* buy _flour_\n* [ ] fix the tap", "* [ ] fix the tap\n* buy _flour_"),
    ],
    ["a card dropped where it is changes nothing", (s) => moveCard(s, { column: 0, card: 0 }, { column: 0, index: 1 }), BOARD],
    ["a card edited", (s) => editCard(s, 1, 0, "bake **rye** bread"), BOARD.replace("* bake   bread", "* bake **rye** bread")],
    ["a card added", (s) => addCard(s, 0, "wash up"), BOARD.replace("* [ ] fix the tap\n", "* [ ] fix the tap\n* wash up\n")],
    ["a card added to an empty column", (s) => addCard(s, 2, "sweep"), `${BOARD}\n* sweep\n`],
    ["the last card of a column removed", (s) => removeCard(s, 1, 0), BOARD.replace("## Doing\n\n* bake   bread\n\n", "## Doing\n\n")],
    ["a task ticked", (s) => toggleCard(s, 0, 1), BOARD.replace("[ ] fix", "[x] fix")],
    ["a column added", (s) => addColumn(s, "Later"), `${BOARD}\n## Later\n`],
  ];
  it.each(cases)("%s", (_, change, after) => expect(run(BOARD, change)).toBe(after));
});
