// The vault's search and link indexes kept current: a note saved from the
// window is found by its new words at once; a rescan brings outside changes,
// renames and deletions, and backlinks follow.
import { MemoryFs } from "@support/memoryFs";
import { MockBridge } from "@support/mockBridge";
import { findingOf } from "@src/finding/indexes";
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
