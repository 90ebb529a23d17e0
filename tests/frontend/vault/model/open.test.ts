import { MemoryFs } from "@support/memoryFs";
import { openVault } from "@src/vault/model/open";
import { contentHash } from "@src/vault/model/hash";
import { metadataText, readMetadata, type NoteMetadata } from "@src/vault/model/metadata";
import { chooseCreationTime, replacesRecorded } from "@src/vault/model/creationTime";

const MANIFEST = JSON.stringify({ createdAt: "2024-01-01T00:00:00.000Z", displayName: "V", identityMode: "managedFrontMatter", schemaVersion: 2, vaultID: "v" });
const NOW = 1_750_000_000_000;
const ID_A = "aaaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaaa";
const ID_B = "bbbbbbbb-bbbb-4bbb-8bbb-bbbbbbbbbbbb";

function entry(fields: Partial<NoteMetadata> & { id: string }): NoteMetadata {
  return { createdAt: 1_600_000_000_000, createdAtSource: "app", favorite: false, locked: false, ...fields };
}

function vault(notes: Record<string, string>, entries: NoteMetadata[] = []): MemoryFs {
  const fs = new MemoryFs({ ".tarnwick/vault.json": MANIFEST, ...notes });
  for (const e of entries) fs.put(`.tarnwick/metadata/${e.id}.json`, metadataText(e));
  return fs;
}

let counter = 0;
const makeId = () => `new-${++counter}`;
const open = (fs: MemoryFs) => openVault(fs, false, { now: () => NOW, makeId });
const idsByPath = async (fs: MemoryFs) => Object.fromEntries((await open(fs)).notes.map((n) => [n.path, n.id]));

beforeEach(() => {
  counter = 0;
});

describe("opening a vault", () => {
  it("scans past hidden entries and nested vaults, reads all notes in one call and all metadata in one more", async () => {
    const fs = vault({
      "a.md": "# A",
      "sub/b.txt": "b",
      "sub/pic.png": "",
      "sub/data.csv": "",
      ".obsidian/x.md": "",
      "sub/.draft.md": "",
      "Nested/.tarnwick/vault.json": MANIFEST,
      "Nested/inner.md": "",
    });
    const opened = await open(fs);
    expect(opened.notes.map((n) => n.path)).toEqual(["a.md", "sub/b.txt"]);
    expect(opened.scan.attachments.map((a) => a.path)).toEqual(["sub/pic.png"]);
    expect(opened.scan.unsupported.map((a) => a.path)).toEqual(["sub/data.csv"]);
    expect(opened.scan.folders).toEqual(["sub"]);
    expect(fs.count("readTexts")).toBe(1); // notes; no metadata files yet
    await open(fs);
    expect(fs.count("readTexts")).toBe(3); // notes and metadata
  });

  it("keeps a note that cannot be read, marked as failed", async () => {
    const fs = vault({ "bad.md": "" });
    fs.files.get("bad.md")!.bytes = new Uint8Array([0xc3]);
    const [note] = (await open(fs)).notes;
    expect(note).toMatchObject({ path: "bad.md", text: null, hash: null });
    expect(note.error).toMatch(/UTF-8/);
  });

  it("writes one entry per new note, and nothing under .tarnwick when every entry is current", async () => {
    const fs = vault({ "a.md": "one", "b/c.md": "two" });
    fs.put("a.md", "one", { modifiedAt: 1_700_000_000_000, createdAt: 1_690_000_000_000 });
    const first = await open(fs);
    expect(fs.writesUnder(".tarnwick/").sort()).toEqual(first.notes.map((n) => `.tarnwick/metadata/${n.id}.json`).sort());
    const a = readMetadata(fs.text(`.tarnwick/metadata/${first.notes[0].id}.json`)!);
    expect(a).toEqual({
      id: "new-1", createdAt: 1_690_000_000_000, createdAtSource: "birthTime", favorite: false, locked: false,
      lastContentHash: contentHash("one"), relativePath: "a.md",
    });
    const writes = fs.writesUnder(".tarnwick/").length;
    const second = await open(fs);
    expect(fs.writesUnder(".tarnwick/")).toHaveLength(writes);
    expect(second.metadataWrites).toBe(0);
    expect(second.notes.map((n) => n.id)).toEqual(first.notes.map((n) => n.id));
  });

  it("rewrites an entry whose note changed, keeping its favourite and pin", async () => {
    const fs = vault({ "a.md": "new text" }, [entry({ id: ID_A, relativePath: "a.md", lastContentHash: contentHash("old"), favorite: true, pinned: true })]);
    await open(fs);
    expect(readMetadata(fs.text(`.tarnwick/metadata/${ID_A}.json`)!)).toMatchObject({ favorite: true, pinned: true, lastContentHash: contentHash("new text") });
  });
});

interface IdentityCase {
  name: string;
  notes: Record<string, string>;
  entries: NoteMetadata[];
  ids: Record<string, string>;
}

describe("note identities", () => {
  const text = "# Moved\n\nThe same words.";

  it.each<IdentityCase>([
    {
      name: "a note moved outside the application keeps its id, favourite and pin",
      notes: { "new/place.md": text },
      entries: [entry({ id: ID_A, relativePath: "old.md", lastContentHash: contentHash(text), favorite: true, pinned: true })],
      ids: { "new/place.md": ID_A },
    },
    {
      name: "two orphans with the note's hash: a new id",
      notes: { "moved.md": text },
      entries: [
        entry({ id: ID_A, relativePath: "gone1.md", lastContentHash: contentHash(text) }),
        entry({ id: ID_B, relativePath: "gone2.md", lastContentHash: contentHash(text) }),
      ],
      ids: { "moved.md": "new-1" },
    },
    {
      name: "an empty note never inherits a deleted empty note's id",
      notes: { "Untitled.md": "" },
      entries: [entry({ id: ID_A, relativePath: "deleted.md", lastContentHash: contentHash(""), favorite: true })],
      ids: { "Untitled.md": "new-1" },
    },
    {
      name: "an entry at the note's path wins over an orphan with its hash",
      notes: { "a.md": text },
      entries: [entry({ id: ID_A, relativePath: "a.md", lastContentHash: "0" }), entry({ id: ID_B, relativePath: "gone.md", lastContentHash: contentHash(text) })],
      ids: { "a.md": ID_A },
    },
    {
      name: "duplicate front-matter ids: the note at the entry's recorded path keeps it",
      notes: { "a copy.md": `---\ntarnwick-id: ${ID_A}\n---\nx`, "b.md": `---\ntarnwick-id: ${ID_A}\n---\nx` },
      entries: [entry({ id: ID_A, relativePath: "b.md" })],
      ids: { "a copy.md": "new-1", "b.md": ID_A },
    },
    {
      name: "duplicate front-matter ids without a recorded owner: neither takes it",
      notes: { "a.md": `---\ntarnwick-id: ${ID_A}\n---\n1`, "b.md": `---\ntarnwick-id: ${ID_A}\n---\n2` },
      entries: [],
      ids: { "a.md": "new-1", "b.md": "new-2" },
    },
    {
      name: "a single front-matter claimant takes its id over the entry at its path",
      notes: { "a.md": `---\ntarnwick-id: ${ID_B}\n---\n` },
      entries: [entry({ id: ID_A, relativePath: "a.md" })],
      ids: { "a.md": ID_B },
    },
  ])("$name", async ({ notes, entries, ids }) => {
    expect(await idsByPath(vault(notes, entries))).toEqual(ids);
  });

  it("the reunited entry is rewritten with the new path, so the next open finds it by path", async () => {
    const fs = vault({ "new/place.md": text }, [entry({ id: ID_A, relativePath: "old.md", lastContentHash: contentHash(text) })]);
    await open(fs);
    expect(readMetadata(fs.text(`.tarnwick/metadata/${ID_A}.json`)!)?.relativePath).toBe("new/place.md");
  });
});

describe("creation times", () => {
  const base = { recorded: null, now: NOW };
  it.each([
    ["front matter seconds", { ...base, frontMatterCreated: 1700000000 }, { time: 1700000000000, source: "frontMatter" }],
    ["front matter milliseconds", { ...base, frontMatterCreated: 1700000000000 }, { time: 1700000000000, source: "frontMatter" }],
    ["a recorded app time beats the file", { ...base, frontMatterCreated: undefined, recorded: { time: 5, source: "app" as const }, birthTime: 9 }, { time: 5, source: "app" }],
    ["a recorded modification time does not", { ...base, frontMatterCreated: undefined, recorded: { time: 5, source: "modifiedTime" as const }, birthTime: 9, modifiedTime: 10 }, { time: 9, source: "birthTime" }],
    ["a birth time after the modification is not trusted", { ...base, frontMatterCreated: undefined, birthTime: 11, modifiedTime: 10 }, { time: 10, source: "modifiedTime" }],
    ["a birth time without a modification time", { ...base, frontMatterCreated: undefined, birthTime: 11 }, { time: 11, source: "birthTime" }],
    ["a recorded first sighting when the file has no times", { ...base, frontMatterCreated: undefined, recorded: { time: 7 } }, { time: 7, source: "firstSeen" }],
    ["nothing at all: now", { ...base, frontMatterCreated: "not a date" }, { time: NOW, source: "firstSeen" }],
  ])("%s", (_, inputs, chosen) => expect(chooseCreationTime(inputs)).toEqual(chosen));

  it.each([
    [{ time: 9, source: "birthTime" as const }, { time: 5, source: "modifiedTime" as const }, true],
    [{ time: 9, source: "modifiedTime" as const }, { time: 5, source: "modifiedTime" as const }, true],
    [{ time: 5, source: "modifiedTime" as const }, { time: 5, source: "modifiedTime" as const }, false],
    [{ time: 9, source: "modifiedTime" as const }, { time: 5, source: "birthTime" as const }, false],
    [{ time: 9, source: "firstSeen" as const }, { time: 9 }, false],
  ])("choice %j over recorded %j replaces it: %s", (chosen, recorded, replaced) =>
    expect(replacesRecorded(chosen, recorded)).toBe(replaced));

  it("front matter 'created' of 1700000000 is seconds in the written entry", async () => {
    const fs = vault({ "a.md": "---\ncreated: 1700000000\n---\n" });
    const [note] = (await open(fs)).notes;
    expect(note.metadata).toMatchObject({ createdAt: 1700000000000, createdAtSource: "frontMatter" });
  });
});
