import { MemoryFs } from "@support/memoryFs";
import { WALK_LIMIT, classifyFolder } from "@src/vault/model/classify";

const manifest = (fields: Record<string, unknown>) =>
  JSON.stringify({ createdAt: "2024-01-01T00:00:00.000Z", displayName: "V", identityMode: "managedFrontMatter", vaultID: "v-1", ...fields });

describe("classifying a folder", () => {
  it.each([
    ["a current manifest", { ".tarnwick/vault.json": manifest({ schemaVersion: 2 }) }, "existingVault"],
    ["schema version 1", { ".tarnwick/vault.json": manifest({ schemaVersion: 1 }) }, "legacyVault"],
    ["no schema version", { ".tarnwick/vault.json": manifest({}) }, "legacyVault"],
    ["the first layout's mark", { ".tarnwick/vault.json": manifest({ schemaVersion: 2 }), ".tarnwick/documents.json": "{}" }, "legacyVault"],
    ["schema version 3", { ".tarnwick/vault.json": manifest({ schemaVersion: 3 }) }, "unsupportedVaultManifest"],
    ["a manifest that is no JSON", { ".tarnwick/vault.json": "{" }, "invalidVaultManifest"],
    ["a manifest without a name", { ".tarnwick/vault.json": '{"vaultID":"x"}' }, "invalidVaultManifest"],
    ["a hidden folder without a manifest", { ".tarnwick/metadata/a.json": "{}" }, "incompleteTarnwickMetadata"],
    ["notes only", { "a.md": "# a" }, "plainFolder"],
    ["nothing", {}, "plainFolder"],
  ])("%s → %s", async (_, files, expected) => {
    expect((await classifyFolder(new MemoryFs(files))).folderClass).toBe(expected);
  });

  it("a manifest that cannot be read (not UTF-8) is invalid", async () => {
    const fs = new MemoryFs();
    fs.put(".tarnwick/vault.json", "");
    fs.files.get(".tarnwick/vault.json")!.bytes = new Uint8Array([0xff, 0xfe]);
    expect((await classifyFolder(fs)).folderClass).toBe("invalidVaultManifest");
  });

  it("counts visible and hidden items, Markdown and other files, and finds nested vaults without counting them", async () => {
    const fs = new MemoryFs({
      "a.md": "",
      "b.markdown": "",
      "pic.png": "",
      ".git/config": "",
      "notes/c.md": "",
      "notes/.hidden.md": "",
      "Inner/.tarnwick/vault.json": manifest({ schemaVersion: 2, displayName: "", vaultID: "inner-id" }),
      "Inner/x.md": "",
      "Inner/y.md": "",
      "deep/Newer/.tarnwick/vault.json": manifest({ schemaVersion: 3, displayName: "Newer one" }),
    });
    const { folderClass, contents } = await classifyFolder(fs);
    expect(folderClass).toBe("plainFolder");
    // visible: a.md, b.markdown, pic.png, notes, notes/c.md, Inner, deep, deep/Newer
    expect(contents).toMatchObject({ visibleItems: 8, hiddenItems: 2, markdownFiles: 3, otherFiles: 1, truncated: false });
    expect(contents.nestedVaults).toEqual([
      { path: "Inner", id: "inner-id", displayName: "Inner", folderClass: "existingVault" },
      { path: "deep/Newer", id: "v-1", displayName: "Newer one", folderClass: "unsupportedVaultManifest" },
    ]);
  });

  it.each([
    [WALK_LIMIT, false],
    [WALK_LIMIT + 1, true],
  ])("with %i visible items the walk is truncated: %s", async (count, truncated) => {
    const files: Record<string, string> = {};
    for (let i = 0; i < count; i++) files[`n${i}.md`] = "";
    const { contents } = await classifyFolder(new MemoryFs(files));
    expect(contents.truncated).toBe(truncated);
    expect(contents.visibleItems).toBe(WALK_LIMIT);
  }, 30_000);

  it("is not truncated once the user agreed to make the folder a vault", async () => {
    const files: Record<string, string> = {};
    for (let i = 0; i <= WALK_LIMIT; i++) files[`d/n${i}.txt`] = "";
    const { contents } = await classifyFolder(new MemoryFs(files), { agreedToAdopt: true });
    expect(contents).toMatchObject({ truncated: false, visibleItems: WALK_LIMIT + 2, otherFiles: WALK_LIMIT + 1 });
  }, 30_000); // a walk of 20000 items, slow on a loaded machine
});
