import { MemoryFs } from "@support/memoryFs";
import { startTexts } from "@src/i18n";
import { adoptFolder, decideOpen } from "@src/vault/opening";
import { readManifest } from "@src/vault/model/manifest";

const manifest = (schemaVersion: number) =>
  JSON.stringify({ createdAt: "2024-01-01T00:00:00.000Z", displayName: "V", identityMode: "managedFrontMatter", schemaVersion, vaultID: "v" });

const many = (count: number) => Object.fromEntries(Array.from({ length: count }, (_, i) => [`n${i}.md`, ""]));

describe("whether a folder opens", () => {
  beforeAll(() => startTexts("en-US"));

  it.each([
    ["a vault", { ".tarnwick/vault.json": manifest(2) }, { kind: "open", legacy: false }],
    ["a vault of the first layout", { ".tarnwick/vault.json": manifest(1) }, { kind: "open", legacy: true }],
    ["a newer vault", { ".tarnwick/vault.json": manifest(3) }, { kind: "refuse", text: expect.stringMatching(/^This vault was written by a newer version of Tarnwick\./) }],
    ["a broken manifest", { ".tarnwick/vault.json": "x" }, { kind: "refuse", text: expect.stringMatching(/^This folder's vault file cannot be read\./) }],
    ["a half-written setup", { ".tarnwick/journal/x.json": "" }, { kind: "refuse", text: expect.stringContaining("Move or remove its `.tarnwick` folder first.") }],
    ["a plain folder", { "a.md": "" }, { kind: "offer", text: "This folder is not a Tarnwick vault yet." }],
    ["a plain folder of exactly 20000 items", many(20000), { kind: "offer", text: "This folder is not a Tarnwick vault yet." }],
    ["a plain folder of 20001 items", many(20001), { kind: "offer", text: expect.stringContaining("it holds more than 20,000 files") }],
    ["one nested vault", { "A/.tarnwick/vault.json": manifest(2) }, { kind: "refuse", text: expect.stringMatching(/^This folder holds 1 Tarnwick vault already\./) }],
    ["two nested vaults", { "A/.tarnwick/vault.json": manifest(2), "B/.tarnwick/vault.json": manifest(2) }, { kind: "refuse", text: expect.stringMatching(/^This folder holds 2 Tarnwick vaults already\./) }],
  ])(
    "%s",
    async (_, files, decision) => {
      expect(await decideOpen(new MemoryFs(files))).toEqual(decision);
    },
    // Walks of 20000 items: well under a second alone, several on a loaded machine.
    30_000,
  );

  it.each([
    ["a vault", { ".tarnwick/vault.json": manifest(2), "b/c.md": "" }, []],
    ["a newer vault", { ".tarnwick/vault.json": manifest(3), "b/c.md": "" }, []],
    ["a plain folder", { "a.md": "", "b/c.md": "" }, ["", "b"]],
  ])("%s: the folders listed to decide", async (_, files, listed) => {
    const fs = new MemoryFs(files);
    await decideOpen(fs);
    expect(fs.calls.filter((c) => c.op === "list").map((c) => c.path)).toEqual(listed);
  });

  it("the large-folder count is written in the user's locale", async () => {
    startTexts("de");
    try {
      expect(await decideOpen(new MemoryFs(many(20001)))).toMatchObject({ kind: "offer", text: expect.stringContaining("mehr als 20.000 Dateien") });
    } finally {
      startTexts("en-US");
    }
  });

  it("making a plain folder a vault writes the manifest, and never when a vault is nested deep in it", async () => {
    const plain = new MemoryFs({ "a.md": "" });
    const made = await adoptFolder(plain, "Notes");
    expect(readManifest(plain.text(".tarnwick/vault.json")!)).toEqual(made);
    const nested = new MemoryFs({ "a/b/c/.tarnwick/vault.json": manifest(2) });
    expect(await adoptFolder(nested, "Notes")).toMatchObject({ kind: "refuse" });
    expect(nested.paths()).toEqual(["a/b/c/.tarnwick/vault.json"]);
  });
});
