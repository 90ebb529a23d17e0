// The vault's search and link indexes kept current: a note saved from the
// window is found by its new words at once; a rescan brings outside changes,
// renames and deletions, and backlinks follow.
import { MemoryFs } from "@support/memoryFs";
import { MockBridge } from "@support/mockBridge";
import { SLICE_NOTES, findingOf } from "@src/finding/indexes";
import { openVaultSession } from "@src/vault/session";

const MANIFEST = JSON.stringify({ displayName: "Notes", vaultID: "v", schemaVersion: 2 });

async function sessionOf(files: Record<string, string>) {
  new MockBridge();
  const fs = new MemoryFs({ ".tarnwick/vault.json": MANIFEST, ...files });
  const session = await openVaultSession({ id: "v1", displayName: "Notes", location: "/n" }, fs, false);
  await session.firstOpen;
  return { fs, session, finding: findingOf(session) };
}

const found = (finding: ReturnType<typeof findingOf>, query: string) => finding.search.search(query).hits.map((h) => h.path);
const backlinks = (finding: ReturnType<typeof findingOf>, path: string) => finding.links.backlinks(path).map((b) => b.source);

describe("the vault's indexes", () => {
  it("hold the texts of the open, and a save's text at once", async () => {
    const { session, finding } = await sessionOf({ "Hub.md": "hub", "One.md": "river [[Hub]]", "Two.md": "stone" });
    expect(found(finding, "river")).toEqual(["One.md"]);
    expect(backlinks(finding, "Hub.md")).toEqual(["One.md"]);
    const seen = finding.version.get();
    session.documents.open("Two.md", "stone");
    session.documents.edit("Two.md", "stone and moss, see [[Hub]]");
    await session.documents.saveAll();
    expect(found(finding, "moss")).toEqual(["Two.md"]);
    expect(backlinks(finding, "Hub.md")).toEqual(["One.md", "Two.md"]);
    expect(finding.version.get()).toBeGreaterThan(seen);
    // Unsaved words are not the note's yet.
    session.documents.edit("Two.md", "stone and moss, see [[Hub]] and fern");
    expect(found(finding, "fern")).toEqual([]);
  });

  it.each([
    [
      "an outside change",
      (fs: MemoryFs) => fs.writeText("Two.md", "now about ferns"),
      { fern: ["Two.md"], stone: [], hub: ["One.md"], unresolved: [] },
    ],
    [
      "a linking note renamed outside",
      (fs: MemoryFs) => fs.rename("One.md", "Uno.md"),
      { fern: [], stone: ["Two.md"], hub: ["Uno.md"], unresolved: [] },
    ],
    [
      "a linking note deleted outside",
      (fs: MemoryFs) => fs.remove("One.md"),
      { fern: [], stone: ["Two.md"], hub: [], unresolved: [] },
    ],
    [
      "the linked note renamed outside: the link names nothing now",
      (fs: MemoryFs) => fs.rename("Hub.md", "Centre.md"),
      { fern: [], stone: ["Two.md"], hub: [], unresolved: ["Hub"] },
    ],
  ])("follow %s on the next rescan", async (_, change, expected) => {
    const { fs, session, finding } = await sessionOf({ "Hub.md": "hub", "One.md": "river [[Hub]]", "Two.md": "stone" });
    await change(fs);
    await session.reload();
    expect(found(finding, "fern")).toEqual(expected.fern);
    expect(found(finding, "stone")).toEqual(expected.stone);
    expect(backlinks(finding, "Hub.md")).toEqual(expected.hub);
    if (finding.links.has("One.md")) expect(finding.links.outgoing("One.md").unresolved.map((u) => u.target)).toEqual(expected.unresolved);
  });
});

describe("a large vault's indexes", () => {
  const notes = (count: number, word: (i: number) => string) =>
    Object.fromEntries(Array.from({ length: count }, (_, i) => [`n/${String(i).padStart(4, "0")}.md`, `${word(i)} [[Hub]]`]));

  it("come in a slice at a time, the page free between slices, and are told once whole", async () => {
    const count = SLICE_NOTES * 3 + 7;
    const { finding } = await sessionOf({ "Hub.md": "hub", ...notes(count, (i) => (i === count - 1 ? "last" : "river")) });
    expect(finding.indexing).toBe(true);
    expect(finding.version.get()).toBe(0);
    expect(found(finding, "last")).toEqual([]);
    await vi.waitFor(() => expect(finding.indexing).toBe(false));
    expect(finding.version.get()).toBe(1);
    expect(found(finding, "last")).toEqual([`n/${String(count - 1).padStart(4, "0")}.md`]);
    expect(found(finding, "river")).toHaveLength(count - 1);
    expect(backlinks(finding, "Hub.md")).toHaveLength(count);
  });

  it("take a rescan that comes while an open is still coming in, and keep nothing of a note gone", async () => {
    const count = SLICE_NOTES * 3;
    const { fs, session, finding } = await sessionOf(notes(count, () => "river"));
    expect(finding.indexing).toBe(true);
    await fs.writeText("n/0000.md", "now about ferns");
    await fs.remove("n/0001.md");
    await session.reload();
    await vi.waitFor(() => expect(finding.indexing).toBe(false));
    expect(found(finding, "fern")).toEqual(["n/0000.md"]);
    expect(found(finding, "river")).toHaveLength(count - 2);
    expect(finding.search.note("n/0001.md")).toBeUndefined();
    expect(finding.version.get()).toBeGreaterThan(0);
  });
});
