import { MemoryFs } from "@support/memoryFs";
import { FsError } from "@src/vault/model/fsApi";
import { renameWithLinkUpdates, rollBackUnfinished } from "@src/vault/model/journal";
import { linkRewrites } from "@src/vault/model/links";
import { ATTACHMENT_RESTORE_REFUSAL, deleteFromTrash, emptyTrash, listTrash, moveToTrash, restoreFromTrash } from "@src/vault/model/trash";
import { deleteAttachment } from "@src/vault/model/attachmentDeletion";
import { conflictCopyName, createConflictCopy } from "@src/vault/model/conflictCopy";
import { DEFAULT_ATTACHMENT_SETTINGS, writeAttachmentSettings } from "@src/vault/model/attachmentSettings";
import { metadataText, readMetadata } from "@src/vault/model/metadata";
import { journalEntryText } from "@src/vault/model/records";
import { contentHash } from "@src/vault/model/hash";
import { nameProblem } from "@src/vault/model/names";
import { normalizePath } from "@src/vault/model/paths";

const NOTE = "aaaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaaa";
const OTHER = "bbbbbbbb-bbbb-4bbb-8bbb-bbbbbbbbbbbb";
const put = (fs: MemoryFs, id: string, relativePath: string, text: string) =>
  fs.put(`.tarnwick/metadata/${id}.json`, metadataText({ id, createdAt: 1, favorite: true, locked: false, relativePath, lastContentHash: contentHash(text) }));
const entryOf = (fs: MemoryFs, id: string) => readMetadata(fs.text(`.tarnwick/metadata/${id}.json`) ?? "");

async function failure(run: Promise<unknown>): Promise<string> {
  try {
    await run;
  } catch (error) {
    return (error as Error).message;
  }
  return "no failure";
}

describe("the rename journal", () => {
  const note = "See ![p](pics/old.png) and [[old.png]].";
  const vault = () => {
    const fs = new MemoryFs({ "n.md": note, "pics/old.png": "PNG" });
    put(fs, NOTE, "n.md", note);
    return fs;
  };

  it("renames, rewrites the linking notes and their entries, and leaves no entry behind", async () => {
    const fs = vault();
    const rewrites = linkRewrites([{ path: "n.md", text: note }], "pics/old.png", "pics/new.png");
    await renameWithLinkUpdates(fs, "pics/old.png", "pics/new.png", rewrites, 10);
    expect(fs.text("n.md")).toBe("See ![p](pics/new.png) and [[new.png]].");
    expect(fs.paths()).not.toContain("pics/old.png");
    expect(entryOf(fs, NOTE)?.lastContentHash).toBe(contentHash(fs.text("n.md")!));
    expect(fs.paths().filter((p) => p.startsWith(".tarnwick/journal/"))).toEqual([]);
  });

  it.each([
    ["the rename", "rename"],
    ["a note's write", "writeText"],
  ] as const)("a failure at %s after the entry was written leaves the files as they were", async (_, op) => {
    const fs = vault();
    const before = new Map(fs.paths().map((p) => [p, fs.text(p)]));
    fs.failOn(op, op === "rename" ? "pics/new.png" : "n.md", new FsError("io", "disk full"), true);
    const rewrites = linkRewrites([{ path: "n.md", text: note }], "pics/old.png", "pics/new.png");
    expect(await failure(renameWithLinkUpdates(fs, "pics/old.png", "pics/new.png", rewrites))).toBe("disk full");
    expect(new Map(fs.paths().map((p) => [p, fs.text(p)]))).toEqual(before);
  });

  it("a leftover entry of an interrupted run is rolled back before the next rename", async () => {
    const fs = vault();
    // The run that was cut off: file renamed, note rewritten, entry still there.
    await fs.rename("pics/old.png", "pics/new.png");
    await fs.writeText("n.md", "rewritten");
    fs.put(".tarnwick/journal/j1.json", journalEntryText({ id: "j1", operation: "rename", startedAt: 1, from: "pics/old.png", to: "pics/new.png", backups: { "n.md": note } }));
    await renameWithLinkUpdates(fs, "a.md", "a.md", new Map());
    expect(fs.text("n.md")).toBe(note);
    expect(fs.paths()).toContain("pics/old.png");
    expect(fs.paths()).not.toContain(".tarnwick/journal/j1.json");
  });

  it("rolls back the oldest entry first; an entry renaming nothing still puts its file's text back", async () => {
    const fs = new MemoryFs({ "b.md": "after" });
    fs.put(".tarnwick/journal/late.json", journalEntryText({ id: "late", operation: "rename", startedAt: 9, from: "x.md", to: "x.md", backups: { "x.md": "second" } }));
    fs.put(".tarnwick/journal/early.json", journalEntryText({ id: "early", operation: "rename", startedAt: 2, from: "a.md", to: "b.md", backups: { "a.md": "before", "x.md": "first" } }));
    expect(await rollBackUnfinished(fs)).toBe(2);
    expect([fs.text("a.md"), fs.text("b.md"), fs.text("x.md")]).toEqual(["before", undefined, "second"]);
  });
});

describe("the vault's trash", () => {
  it("takes two notes of one name as that name and the name with ' 2', listed newest first", async () => {
    const fs = new MemoryFs({ "a/Plan.md": "1", "b/Plan.md": "2" });
    put(fs, NOTE, "a/Plan.md", "1");
    await moveToTrash(fs, "a/Plan.md", 100);
    await moveToTrash(fs, "b/Plan.md", 200);
    expect(fs.paths().filter((p) => p.startsWith(".tarnwick/Trash/") && !p.includes(".records"))).toEqual([
      ".tarnwick/Trash/Plan 2.md", ".tarnwick/Trash/Plan.md",
    ]);
    const records = await listTrash(fs);
    expect(records.map((r) => [r.originalPath, r.archivedPath])).toEqual([
      ["b/Plan.md", ".tarnwick/Trash/Plan 2.md"],
      ["a/Plan.md", ".tarnwick/Trash/Plan.md"],
    ]);
    expect(records[1]).toMatchObject({ affectedNoteIds: [NOTE], affectedNotePaths: { [NOTE]: "a/Plan.md" }, isDirectory: false });
  });

  it.each([
    ["the hidden folder", ".tarnwick/vault.json", "reservedVaultPath: .tarnwick/vault.json"],
    ["an item of Attachments", "Attachments/p.png", "reservedVaultPath: Attachments/p.png"],
    ["a missing item", "nothing.md", "itemNotFound: nothing.md"],
  ])("refuses %s", async (_, path, text) => {
    expect(await failure(moveToTrash(new MemoryFs({ "Attachments/p.png": "", ".tarnwick/vault.json": "" }), path))).toBe(text);
  });

  it("restores to the original path, or to a picked folder under a free name, with the entries", async () => {
    const fs = new MemoryFs({ "f/n.md": "t", "g/n.md": "taken" });
    put(fs, NOTE, "f/n.md", "t");
    const [first] = [await moveToTrash(fs, "f")];
    await fs.remove(`.tarnwick/metadata/${NOTE}.json`); // the entry went meanwhile
    expect(await restoreFromTrash(fs, first, null, 7)).toBe("f");
    expect(entryOf(fs, NOTE)).toMatchObject({ relativePath: "f/n.md", createdAt: 7 });
    const second = await moveToTrash(fs, "f/n.md");
    expect(await restoreFromTrash(fs, second, "g")).toBe("g/n 2.md");
    expect(entryOf(fs, NOTE)?.relativePath).toBe("g/n 2.md");
    expect(await listTrash(fs)).toEqual([]);
  });

  it("restores attachments only into the folder they came from, file by file", async () => {
    const fs = new MemoryFs({ "Attachments/pics/a.png": "A", "Attachments/pics/b.png": "B" });
    const record = { id: "r", originalPath: "Attachments/pics", archivedPath: ".tarnwick/Trash/pics", isDirectory: true, archivedAt: 1, affectedNoteIds: [], affectedNotePaths: {} };
    await fs.rename("Attachments/pics", ".tarnwick/Trash/pics");
    expect(await failure(restoreFromTrash(fs, record, "Elsewhere"))).toBe(`unavailableContent: ${ATTACHMENT_RESTORE_REFUSAL}`);
    fs.put("Attachments/pics/b.png", "new B");
    expect(await failure(restoreFromTrash(fs, record))).toBe("itemAlreadyExists: Attachments/pics/b.png");
    await fs.remove("Attachments/pics/b.png");
    fs.failOn("rename", "Attachments/pics/b.png");
    expect(await failure(restoreFromTrash(fs, record))).toBe("injected failure");
    expect(fs.paths().filter((p) => p.endsWith(".png"))).toEqual([".tarnwick/Trash/pics/a.png", ".tarnwick/Trash/pics/b.png"]);
  });

  it("deleting for good removes the item, its entries, and the attachments only its notes used", async () => {
    const fs = new MemoryFs({ "gone.md": "![x](Attachments/only.png) ![y](Attachments/shared.png)", "kept.md": "[[shared.png]]", "Attachments/only.png": "", "Attachments/shared.png": "" });
    put(fs, NOTE, "gone.md", "");
    const record = await moveToTrash(fs, "gone.md");
    await deleteFromTrash(fs, record, { ...DEFAULT_ATTACHMENT_SETTINGS, trashOption: "local" }, true);
    expect(fs.paths()).toEqual([".trash/only.png", "Attachments/shared.png", "kept.md"]);
    expect(fs.trashed).toContain(".tarnwick/Trash/gone.md");
  });

  it("emptying deletes every record's item and keeps attachments unless told", async () => {
    const fs = new MemoryFs({ "a.md": "![x](p.png)", "b.md": "", "p.png": "" });
    await moveToTrash(fs, "a.md");
    await moveToTrash(fs, "b.md");
    await emptyTrash(fs, DEFAULT_ATTACHMENT_SETTINGS, false);
    expect(fs.paths()).toEqual(["p.png"]);
  });
});

describe("deleting an attachment", () => {
  it.each([
    ["system", false, { trashed: ["p.png"], left: [".trash/p.png"] }],
    ["system", true, { trashed: [], left: [".trash/p 2.png", ".trash/p.png"] }],
    ["local", false, { trashed: [], left: [".trash/p 2.png", ".trash/p.png"] }],
    ["none", false, { trashed: [], left: [".trash/p.png"] }],
  ] as const)("by %s (system Trash failing: %s)", async (option, failing, { trashed, left }) => {
    const fs = new MemoryFs({ "p.png": "new", ".trash/p.png": "old" });
    if (failing) fs.failOn("remove", "p.png");
    await deleteAttachment(fs, "p.png", option);
    expect(fs.trashed).toEqual(trashed);
    expect(fs.paths()).toEqual(left);
  });
});

describe("conflict copies and attachment settings", () => {
  it("names the copy with the UTC date and time, avoiding taken names", async () => {
    const now = Date.UTC(2024, 4, 1, 9, 3, 7);
    expect(conflictCopyName("notes/Plan.md", now)).toBe("Plan (conflict 2024-05-01 090307).md");
    const fs = new MemoryFs({ "notes/Plan.md": "", "notes/Plan (conflict 2024-05-01 090307).md": "" });
    expect(await createConflictCopy(fs, "notes/Plan.md", "mine", now)).toBe("notes/Plan (conflict 2024-05-01 090307) 2.md");
  });

  it("writing the settings replaces the known keys and keeps the rest of the file", async () => {
    const fs = new MemoryFs({ ".tarnwick/attachments.json": '{"pluginKey":[1,2],"trashOption":"none"}' });
    await writeAttachmentSettings(fs, { ...DEFAULT_ATTACHMENT_SETTINGS, promptDelete: false });
    const written = JSON.parse(fs.text(".tarnwick/attachments.json")!);
    expect(written).toEqual({ ...DEFAULT_ATTACHMENT_SETTINGS, pluginKey: [1, 2], promptDelete: false });
    expect(fs.text(".tarnwick/attachments.json")!.endsWith("}\n")).toBe(true);
  });
});

describe("names and paths", () => {
  it.each([
    ["Plan.md", null],
    ["", "Enter a note title"],
    ["   ", "Enter a note title"],
    ["..", "A note cannot be named . or .."],
    [".hidden", "A name cannot begin with “.”"],
    ["a/b", "A name cannot contain “/”"],
    ["tab\there", "A name cannot contain control characters"],
    ["a:b", "A name cannot contain < > : \" \\ | ? or *"],
    ["trailing ", "A name cannot end with a blank or “.”"],
    ["CON", "“CON” is reserved by Windows"],
    ["lpt9.md", "“lpt9” is reserved by Windows"],
    ["COM¹.txt", "“COM¹” is reserved by Windows"],
    ["COM10.md", null],
    ["console.md", null],
  ])("name %j", (name, problem) => expect(nameProblem(name)).toBe(problem));

  it.each([
    ["a//./b/", "a/b"],
    ["", "path is empty"],
    ["./.", "path is empty"],
    ["a\\b", "use '/' as the separator"],
    ["/abs", "path must be relative to the vault root"],
    ["a\0b", "path contains a NUL byte"],
    ["a/../b", "'..' would escape the vault root"],
  ])("path %j → %j", (path, out) => {
    let result: string;
    try {
      result = normalizePath(path);
    } catch (error) {
      result = (error as Error).message;
    }
    expect(result).toBe(out);
  });
});
