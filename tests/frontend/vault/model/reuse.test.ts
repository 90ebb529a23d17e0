// An open given the open before it reads only what changed since: a file
// whose size and times are as they were, and not within the clock's
// uncertainty of that read, is taken over; anything else is read again.
import { MemoryFs } from "@support/memoryFs";
import { openVault, type OpenedVault } from "@src/vault/model/open";
import { metadataText, readMetadata } from "@src/vault/model/metadata";
import { RACY_MS } from "@src/vault/model/reuse";

const MANIFEST = JSON.stringify({ createdAt: "2024-01-01T00:00:00.000Z", displayName: "V", identityMode: "managedFrontMatter", schemaVersion: 2, vaultID: "v" });
const T = 1_700_000_000_000; // the files' times
const LATER = T + 60_000; // the opens' clock, well after them

let counter = 0;
const makeId = () => `id-${++counter}`;

function vault(): MemoryFs {
  const fs = new MemoryFs({ ".tarnwick/vault.json": MANIFEST });
  for (const path of ["a.md", "b.md", "sub/c.md", "sub/deep/d.md"]) fs.put(path, `# ${path}\n`, { modifiedAt: T });
  return fs;
}

// The paths the opens read, note and metadata files alike, from `mark` on.
function readSince(fs: MemoryFs, mark: number): string[] {
  return fs.calls.slice(mark).flatMap((c) => (c.op === "readTexts" ? c.path.split("\n") : c.op === "readText" ? [c.path] : []));
}

async function twoOpens(change: (fs: MemoryFs, first: OpenedVault) => void | Promise<void>, options: { readonly changed?: readonly string[]; readonly whole?: boolean } = {}) {
  const fs = vault();
  const first = await openVault(fs, false, { now: () => LATER, makeId });
  // The first open wrote the entries: the second reads them whatever it is given, so a third is the one measured.
  const second = await openVault(fs, false, { now: () => LATER + 1, makeId, previous: first });
  await change(fs, second);
  const mark = fs.calls.length;
  const third = await openVault(fs, false, {
    now: () => LATER + 2,
    makeId,
    previous: options.whole ? null : second,
    changed: new Set(options.changed ?? []),
  });
  return { fs, third, read: readSince(fs, mark).filter((p) => !p.startsWith(".tarnwick/") || p.includes("/metadata/")).map((p) => (p.includes("/metadata/") ? "entry" : p)) };
}

describe("an open after another", () => {
  beforeEach(() => {
    counter = 0;
  });

  it.each([
    ["nothing changed: nothing read", () => {}, {}, []],
    ["a note written outside: that note", (fs: MemoryFs) => fs.put("b.md", "# b.md, longer now\n", { modifiedAt: T + 5 }), {}, ["b.md"]],
    ["the same size at a later time: that note", (fs: MemoryFs) => fs.put("b.md", "# B.MD\n", { modifiedAt: T + 5 }), {}, ["b.md"]],
    ["a note the watch named: that note, its times as they were", () => {}, { changed: ["a.md"] }, ["a.md"]],
    ["a folder the watch named: the notes under it", () => {}, { changed: ["sub"] }, ["sub/c.md", "sub/deep/d.md"]],
    ["a note added: that note", (fs: MemoryFs) => fs.put("e.md", "# e\n", { modifiedAt: T + 5 }), {}, ["e.md"]],
    ["a whole open: every note and entry", () => {}, { whole: true }, ["a.md", "b.md", "sub/c.md", "sub/deep/d.md", "entry", "entry", "entry", "entry"]],
  ] as const)("%s", async (_, change, options, expected) => {
    const { read } = await twoOpens(change, options);
    expect(read.sort()).toEqual([...expected].sort());
  });

  it("reads again a file whose time is within the clock's uncertainty of the last read", async () => {
    // Written again in the same tick as it was read: its time stays as it was.
    const fs = vault();
    fs.put("a.md", "# one\n", { modifiedAt: LATER - 10 });
    const first = await openVault(fs, false, { now: () => LATER, makeId });
    fs.put("a.md", "# two\n", { modifiedAt: LATER - 10 });
    const second = await openVault(fs, false, { now: () => LATER + RACY_MS + 100, makeId, previous: first });
    expect(second.notes.find((n) => n.path === "a.md")?.text).toBe("# two\n");
    // Read long enough after its time, it is taken over.
    const mark = fs.calls.length;
    await openVault(fs, false, { now: () => LATER + RACY_MS + 200, makeId, previous: second });
    expect(readSince(fs, mark)).not.toContain("a.md");
  });

  it("keeps what it takes over as the open before read it, and reads a note that failed", async () => {
    const { fs, third } = await twoOpens((fs) => fs.put("b.md", "# b changed\n", { modifiedAt: T + 9 }));
    const before = await openVault(fs, false, { now: () => LATER + 3, makeId, previous: third });
    expect(before.notes.map((n) => [n.path, n.text, n.id])).toEqual(third.notes.map((n) => [n.path, n.text, n.id]));
    expect(before.notes.find((n) => n.path === "b.md")?.text).toBe("# b changed\n");
    fs.failOn("readTexts", "a.md", undefined, true);
    const failed = await openVault(fs, false, { now: () => LATER + 4, makeId, previous: { ...before, reads: { ...before.reads, notes: new Map([...before.reads.notes].filter(([p]) => p !== "a.md")) } } });
    expect(failed.notes.find((n) => n.path === "a.md")?.text).toBeNull();
    const mark = fs.calls.length;
    const again = await openVault(fs, false, { now: () => LATER + 5, makeId, previous: failed });
    expect(readSince(fs, mark)).toContain("a.md");
    expect(again.notes.find((n) => n.path === "a.md")?.text).toBe("# a.md\n");
  });

  it("takes a metadata entry rewritten outside from the disk", async () => {
    const { fs, third } = await twoOpens(async (fs, second) => {
      const note = second.notes.find((n) => n.path === "a.md")!;
      const path = `.tarnwick/metadata/${note.id}.json`;
      const entry = readMetadata(fs.text(path) ?? "")!;
      fs.put(path, metadataText({ ...entry, favorite: true }), { modifiedAt: T + 7 });
    });
    expect(third.notes.find((n) => n.path === "a.md")?.metadata?.favorite).toBe(true);
    expect(third.notes.filter((n) => n.metadata?.favorite).map((n) => n.path)).toEqual(["a.md"]);
  });
});
