import { type TreeFile, renamedInList } from "@src/workspace/libraryItems";

describe("where an item is renamed in place", () => {
  it.each([
    ["a note of the listed folder, in the list", { path: "Garden/Roses.md", kind: "note" }, "Garden", true],
    ["a note at the top, the top listed", { path: "Ideas.md", kind: "note" }, "", true],
    ["a note of another folder, in the tree", { path: "Garden/Roses.md", kind: "note" }, "", false],
    ["a note of a folder inside the listed one, in the tree", { path: "Garden/Old/Roses.md", kind: "note" }, "Garden", false],
    ["an attachment, in the tree", { path: "Garden/plan.png", kind: "attachment" }, "Garden", false],
  ] as const)("%s", (_, file: TreeFile, listed, inList) => expect(renamedInList(file, listed)).toBe(inList));
});
