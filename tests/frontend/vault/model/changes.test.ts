import { MemoryFs } from "@support/memoryFs";
import { FsError } from "@src/vault/model/fsApi";
import { createFolder, createNewVault, createNote, createVaultManifest, renameVault } from "@src/vault/model/create";
import { saveNote, setFavourite, setPinned } from "@src/vault/model/notes";
import { moveItems, renameItem, rewriteAttachmentLinks } from "@src/vault/model/rename";
import { readManifest } from "@src/vault/model/manifest";
import { metadataText, readMetadata, type NoteMetadata } from "@src/vault/model/metadata";
import { contentHash } from "@src/vault/model/hash";
import { VaultModelError } from "@src/vault/model/errors";

const ID = "aaaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaaa";
const entryOf = (fs: MemoryFs, id: string) => readMetadata(fs.text(`.tarnwick/metadata/${id}.json`) ?? "");
const withEntry = (files: Record<string, string>, e: Partial<NoteMetadata>) => {
  const fs = new MemoryFs(files);
  fs.put(`.tarnwick/metadata/${ID}.json`, metadataText({ id: ID, createdAt: 1, favorite: false, locked: false, ...e }));
  return fs;
};

async function failure(run: Promise<unknown>): Promise<string> {
  try {
    await run;
  } catch (error) {
    return (error as Error).message;
  }
  return "no failure";
}

describe("creating", () => {
  it("a vault writes its manifest: version 2, a new v4 id, the name, managed front matter", async () => {
    const fs = new MemoryFs();
    await createVaultManifest(fs, "Field Notes", Date.UTC(2024, 4, 1));
    const text = fs.text(".tarnwick/vault.json")!;
    const m = readManifest(text)!;
    expect(m.vaultId).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    expect(text).toBe(JSON.stringify({ createdAt: "2024-05-01T00:00:00.000Z", displayName: "Field Notes", identityMode: "managedFrontMatter", schemaVersion: 2, vaultID: m.vaultId }, null, 2) + "\n");
  });

  it.each([
    ["a manifest exists", { ".tarnwick/vault.json": "{}" }, "itemAlreadyExists: vault.json"],
    ["a hidden folder exists", { ".tarnwick/x": "" }, "unavailableContent: The vault location contains incomplete Tarnwick metadata."],
  ])("a vault is refused when %s", async (_, files, text) => {
    const fs = new MemoryFs(files);
    expect(await failure(createVaultManifest(fs, "V"))).toBe(text);
    expect(fs.count("writeText")).toBe(0);
  });

  it("a vault in a new folder gets a welcome note that starts with '# Welcome'", async () => {
    const fs = new MemoryFs();
    await createNewVault(fs, "V");
    expect(fs.text("Welcome.md")?.split("\n")[0]).toBe("# Welcome");
  });

  it("a note writes its text first, then its entry", async () => {
    const fs = new MemoryFs();
    const id = await createNote(fs, "notes/a.md", "hello", 5);
    expect(fs.calls.filter((c) => c.op === "writeText").map((c) => c.path)).toEqual(["notes/a.md", `.tarnwick/metadata/${id}.json`]);
    expect(entryOf(fs, id)).toEqual({ id, createdAt: 5, createdAtSource: "app", favorite: false, locked: false, lastContentHash: contentHash("hello"), relativePath: "notes/a.md" });
  });

  it.each([
    ["an existing note", "a.md", "itemAlreadyExists: a.md"],
    ["the hidden folder", ".tarnwick/x.md", "reservedVaultPath: .tarnwick/x.md"],
    ["a Windows character", "what?.md", "invalidFileName: A name cannot contain < > : \" \\ | ? or *"],
    ["a path escaping the vault", "../x.md", "'..' would escape the vault root"],
  ])("a note is refused at %s", async (_, path, text) => {
    expect(await failure(createNote(new MemoryFs({ "a.md": "" }), path, ""))).toBe(text);
  });

  it("a folder is refused when the path exists, else made", async () => {
    const fs = new MemoryFs({ "a/x.md": "" });
    expect(await failure(createFolder(fs, "a"))).toBe("itemAlreadyExists: a");
    await createFolder(fs, "b/c");
    expect(fs.folders.has("b/c")).toBe(true);
  });

  it("renaming a schema 1 vault writes 'vaultID' and keeps version 1; an empty name is refused", async () => {
    const fs = new MemoryFs({ ".tarnwick/vault.json": '{"vaultId":"old-id","displayName":"Old"}' });
    const old = readManifest(fs.text(".tarnwick/vault.json")!)!;
    expect(await failure(renameVault(fs, old, "   "))).toBe("invalidFileName: Enter a vault name");
    await renameVault(fs, old, "  New name ");
    expect(JSON.parse(fs.text(".tarnwick/vault.json")!)).toMatchObject({ vaultID: "old-id", schemaVersion: 1, displayName: "New name" });
  });
});

describe("saving, favourite and pin", () => {
  it("saving rewrites the entry only when the hash or path changed", async () => {
    const fs = withEntry({ "a.md": "x" }, { relativePath: "a.md", lastContentHash: contentHash("x") });
    await saveNote(fs, "a.md", "x", ID);
    expect(fs.writesUnder(".tarnwick/")).toEqual([]);
    await saveNote(fs, "a.md", "y", ID);
    expect(entryOf(fs, ID)?.lastContentHash).toBe(contentHash("y"));
  });

  it("a note without an entry is saved without one", async () => {
    const fs = new MemoryFs();
    await saveNote(fs, "a.md", "x", null);
    expect(fs.paths()).toEqual(["a.md"]);
  });

  it("favourite and pin rewrite the entry, and fail when the entry or its note is gone", async () => {
    const fs = withEntry({ "a.md": "" }, { relativePath: "a.md" });
    await setFavourite(fs, ID, true);
    await setPinned(fs, ID, true);
    expect(entryOf(fs, ID)).toMatchObject({ favorite: true, pinned: true });
    await fs.remove("a.md");
    expect(await failure(setFavourite(fs, ID, false))).toBe(`itemNotFound: ${ID}`);
    expect(await failure(setPinned(fs, "bbbbbbbb-bbbb-4bbb-8bbb-bbbbbbbbbbbb", true))).toMatch(/^itemNotFound/);
  });
});

describe("renaming and moving", () => {
  it.each([
    ["one level down", "![p](Attachments/p.png) [f](Attachments/a%20b.pdf)", 0, 1, "![p](../Attachments/p.png) [f](../Attachments/a%20b.pdf)"],
    ["one level up", "![p](../../Attachments/p.png)", 2, 1, "![p](../Attachments/p.png)"],
    ["angle brackets and a title", '[f](<../Attachments/x y.pdf> "t")', 1, 0, '[f](<Attachments/x y.pdf> "t")'],
    ["wiki links stay", "![[p.png]] [[Attachments/p.png]]", 0, 2, "![[p.png]] [[Attachments/p.png]]"],
    ["other targets stay", "[w](https://x/Attachments/p.png) [o](../Other/p.png) [d](../Attachments/p.png)", 0, 1, "[w](https://x/Attachments/p.png) [o](../Other/p.png) [d](../Attachments/p.png)"],
  ])("attachment links %s", (_, text, from, to, expected) => expect(rewriteAttachmentLinks(text, from, to)).toBe(expected));

  it("a moved note's links and entry follow it", async () => {
    const text = "![p](Attachments/p.png)";
    const fs = withEntry({ "a.md": text, "Attachments/p.png": "" }, { relativePath: "a.md", lastContentHash: contentHash(text), favorite: true });
    await renameItem(fs, "a.md", "deep/a.md");
    expect(fs.text("deep/a.md")).toBe("![p](../Attachments/p.png)");
    expect(entryOf(fs, ID)).toMatchObject({ relativePath: "deep/a.md", lastContentHash: contentHash("![p](../Attachments/p.png)"), favorite: true });
  });

  it("a renamed folder takes its notes' entries along", async () => {
    const fs = withEntry({ "old/n.md": "t" }, { relativePath: "old/n.md", lastContentHash: contentHash("t") });
    await renameItem(fs, "old", "new");
    expect(fs.paths()).toContain("new/n.md");
    expect(entryOf(fs, ID)).toMatchObject({ relativePath: "new/n.md", lastContentHash: contentHash("t") });
  });

  it.each([
    ["the target exists", "a.md", "b.md", "itemAlreadyExists: b.md"],
    ["the source is missing", "zz.md", "c.md", "itemNotFound: zz.md"],
    ["the hidden folder", ".tarnwick/vault.json", "v.json", "reservedVaultPath: .tarnwick/vault.json"],
    ["into Attachments", "a.md", "attachments/a.md", "reservedVaultPath: nothing can be moved into Attachments"],
    ["the Attachments folder itself", "Attachments", "Media", "reservedVaultPath: Attachments cannot be moved"],
    ["a name with a trailing dot", "a.md", "a.", "invalidFileName: A name cannot end with a blank or “.”"],
  ])("is refused when %s", async (_, from, to, text) => {
    const fs = new MemoryFs({ "a.md": "", "b.md": "", "Attachments/p.png": "", ".tarnwick/vault.json": "{}" });
    expect(await failure(renameItem(fs, from, to))).toBe(text);
    expect(fs.count("rename")).toBe(0);
  });

  it("moving several items skips the names taken in the folder and names them", async () => {
    const fs = new MemoryFs({ "a.md": "", "b.md": "", "dest/b.md": "" });
    expect(await moveItems(fs, ["a.md", "b.md"], "dest")).toEqual(["b.md"]);
    expect(fs.paths()).toEqual(["b.md", "dest/a.md", "dest/b.md"]);
  });

  it("a failed rename changes nothing", async () => {
    const fs = withEntry({ "a.md": "t" }, { relativePath: "a.md" });
    fs.failOn("rename", "b.md", new FsError("io", "disk full"));
    expect(await failure(renameItem(fs, "a.md", "b.md"))).toBe("disk full");
    expect(entryOf(fs, ID)?.relativePath).toBe("a.md");
  });

  it("errors are shown as kind and detail", () => {
    expect(new VaultModelError("itemNotFound", "a.md").message).toBe("itemNotFound: a.md");
  });
});
