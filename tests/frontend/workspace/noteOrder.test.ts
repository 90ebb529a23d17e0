import { type ListedNote, sortNotes, titleCollator } from "@src/workspace/noteOrder";
import { NOTE_ORDERS, readNoteOrder } from "@src/workspace/settings";

const note = (title: string, times: { created?: number; modified?: number } = {}, marks: Partial<ListedNote> = {}): ListedNote => ({
  path: `${title}.md`,
  title,
  createdAt: times.created ?? 0,
  modifiedAt: times.modified ?? 0,
  pinned: false,
  favorite: false,
  ...marks,
});

const collator = titleCollator("en-US");
const titles = (notes: ListedNote[]) => notes.map((n) => n.title);

describe("the note list's order", () => {
  // Ties on time fall back to the title; a note without a time goes last
  // whichever way times run.
  const notes = [
    note("Note 10", { created: 300, modified: 100 }),
    note("Note 2", { created: 100, modified: 300 }),
    note("apple", { created: 200, modified: 300 }),
    note("Banana", { created: 200, modified: 200 }),
    note("No times"),
  ];
  it.each([
    ["modifiedNewest", ["apple", "Note 2", "Banana", "Note 10", "No times"]],
    ["modifiedOldest", ["Note 10", "Banana", "apple", "Note 2", "No times"]],
    ["createdNewest", ["Note 10", "apple", "Banana", "Note 2", "No times"]],
    ["createdOldest", ["Note 2", "apple", "Banana", "Note 10", "No times"]],
    ["titleAscending", ["apple", "Banana", "No times", "Note 2", "Note 10"]],
    ["titleDescending", ["Note 10", "Note 2", "No times", "Banana", "apple"]],
  ] as const)("%s", (order, expected) => {
    expect(titles(sortNotes(notes, order, collator))).toEqual(expected);
  });

  it("puts pinned notes first in every order, each part in the chosen order", () => {
    const pinned = [...notes, note("Zebra", { modified: 1 }, { pinned: true }), note("Aardvark", { modified: 2 }, { pinned: true })];
    for (const order of NOTE_ORDERS) {
      const sorted = sortNotes(pinned, order, collator);
      expect(sorted.slice(0, 2).every((n) => n.pinned)).toBe(true);
      expect(titles(sorted.slice(2))).toEqual(titles(sortNotes(notes, order, collator)));
    }
    expect(titles(sortNotes(pinned, "modifiedNewest", collator)).slice(0, 2)).toEqual(["Aardvark", "Zebra"]);
  });

  it("breaks a tie of equal titles by path, so the order is stable", () => {
    const twins = [{ ...note("Plan"), path: "b/Plan.md" }, { ...note("Plan"), path: "a/Plan.md" }];
    expect(sortNotes(twins, "titleAscending", collator).map((n) => n.path)).toEqual(["a/Plan.md", "b/Plan.md"]);
  });

  it.each([
    [null, "titleAscending"],
    ["createdOldest", "createdOldest"],
    ["byColour", "titleAscending"],
  ])("reads the stored order %s as %s", (stored, expected) => {
    localStorage.clear();
    if (stored !== null) localStorage.setItem("tarnwick.vaultSort", stored);
    expect(readNoteOrder(localStorage)).toBe(expected);
  });
});
