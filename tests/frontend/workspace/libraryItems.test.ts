import { type TreeFile, type TreeFolder, folderTree, renamedInList } from "@src/workspace/libraryItems";
import { titleCollator } from "@src/workspace/noteOrder";
import type { OpenedVault } from "@src/vault/model/open";

describe("where an item is renamed in place", () => {
  it.each([
    ["a note of the listed folder, in the list", { path: "Garden/Roses.md", kind: "note" }, "Garden", true],
    ["a note at the top, the top listed", { path: "Ideas.md", kind: "note" }, "", true],
    ["a note of another folder, in the tree", { path: "Garden/Roses.md", kind: "note" }, "", false],
    ["a note of a folder inside the listed one, in the tree", { path: "Garden/Old/Roses.md", kind: "note" }, "Garden", false],
    ["an attachment, in the tree", { path: "Garden/plan.png", kind: "attachment" }, "Garden", false],
  ] as const)("%s", (_, file: TreeFile, listed, inList) => expect(renamedInList(file, listed)).toBe(inList));
});

describe("the folder tree", () => {
  const stat = (path: string) => ({ path, kind: "file" as const, size: 1, modifiedAt: 1 });
  const vaultOf = (scan: { folders: string[]; notes: string[]; attachments?: string[]; unsupported?: string[] }) =>
    ({
      manifest: { displayName: "Field Notes" },
      scan: {
        folders: scan.folders,
        notes: scan.notes.map(stat),
        attachments: (scan.attachments ?? []).map(stat),
        unsupported: (scan.unsupported ?? []).map(stat),
      },
    }) as unknown as OpenedVault;
  const collator = titleCollator("en-US");
  const names = (folder: TreeFolder): unknown => ({
    [folder.name]: [...folder.folders.map(names), ...folder.files.map((f) => `${f.path} (${f.kind})`)],
  });

  it.each([
    [
      "folders first, then files, each by title with numbers as numbers",
      { folders: ["b", "a", "a/x"], notes: ["Note 10.md", "Note 2.md", "a/x/deep.md", "a/one.md"], attachments: ["b/plan.png"] },
      false,
      { "Field Notes": [{ a: [{ x: ["a/x/deep.md (note)"] }, "a/one.md (note)"] }, { b: ["b/plan.png (attachment)"] }, "Note 2.md (note)", "Note 10.md (note)"] },
    ],
    ["unsupported files only when asked for", { folders: [], notes: ["a.md"], unsupported: ["data.csv"] }, false, { "Field Notes": ["a.md (note)"] }],
    ["unsupported files shown", { folders: [], notes: ["a.md"], unsupported: ["data.csv"] }, true, { "Field Notes": ["a.md (note)", "data.csv (unsupported)"] }],
  ])("%s", (_, scan, showUnsupported, expected) => expect(names(folderTree(vaultOf(scan), showUnsupported, collator))).toEqual(expected));

  it("gathers a folder of many thousand notes in their order, without growing a list per note", () => {
    const notes = Array.from({ length: 20000 }, (_, i) => `Inbox/Note ${20000 - i}.md`);
    const started = performance.now();
    const tree = folderTree(vaultOf({ folders: ["Inbox"], notes }), false, collator);
    const inbox = tree.folders[0];
    expect(inbox.files).toHaveLength(20000);
    expect(inbox.files.slice(0, 3).map((f) => f.path)).toEqual(["Inbox/Note 1.md", "Inbox/Note 2.md", "Inbox/Note 3.md"]);
    expect(inbox.files.at(-1)?.path).toBe("Inbox/Note 20000.md");
    // Copying the list for each note added took tens of seconds here.
    expect(performance.now() - started).toBeLessThan(10000);
  });
});
