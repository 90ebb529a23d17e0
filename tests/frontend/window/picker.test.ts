import { MockBridge, settle } from "@support/mockBridge";
import { MemoryFs } from "@support/memoryFs";
import { serveVault } from "@support/bridgedFs";
import { startTexts } from "@src/i18n";
import { adoptVault, createVault, forgetKnownVault, openVaultFolder, renameKnownVault } from "@src/window/picker";
import { leaveVault, windowState } from "@src/window/start";
import { KNOWN_VAULTS_KEY, LAST_VAULT_KEY } from "@src/window/remembered";

const MANIFEST = JSON.stringify({ createdAt: "2024-01-01T00:00:00.000Z", displayName: "Old name", identityMode: "managedFrontMatter", schemaVersion: 1, vaultId: "m-1" });
const handle = (id: string, displayName = "Folder") => ({ id, displayName, location: `/home/u/${displayName}` });

function shell(fs: MemoryFs, id = "v1"): MockBridge {
  const bridge = new MockBridge().on("opened_pending", () => []);
  serveVault(bridge, id, fs);
  return bridge;
}

describe("the vault picker", () => {
  beforeAll(() => startTexts("en-US"));
  beforeEach(async () => {
    await leaveVault();
    localStorage.clear();
    windowState.update((state) => ({ ...state, notice: null, names: {}, known: [] }));
  });

  it("creates a vault: the trimmed name to the native side, then manifest and welcome note, then opened", async () => {
    const fs = new MemoryFs();
    const bridge = shell(fs).on("vault_create", () => handle("v1", "Field Notes"));
    await createVault("  Field Notes ");
    expect(bridge.callsOf("vault_create")).toEqual([{ name: "Field Notes" }]);
    expect(JSON.parse(fs.text(".tarnwick/vault.json")!)).toMatchObject({ displayName: "Field Notes", schemaVersion: 2 });
    expect(fs.text("Welcome.md")?.startsWith("# Welcome\n")).toBe(true);
    expect(windowState.get()).toMatchObject({ phase: "vault", vault: { id: "v1" } });
    expect(localStorage.getItem(LAST_VAULT_KEY)).toBe("v1");
  });

  it.each([
    ["a cancelled dialog", null, null],
    ["an empty name", "never asked", "Enter a name for the vault."],
  ])("creating with %s changes nothing", async (_, reply, notice) => {
    const fs = new MemoryFs();
    const bridge = shell(fs).on("vault_create", () => reply);
    await createVault(reply === null ? "Notes" : "   ");
    expect(fs.paths()).toEqual([]);
    expect(windowState.get().notice?.text ?? null).toBe(notice);
    expect(bridge.callsOf("vault_create")).toHaveLength(reply === null ? 1 : 0);
  });

  it("opens a chosen plain folder only after the user agrees, then as a vault", async () => {
    const fs = new MemoryFs({ "a.md": "# A" });
    shell(fs).on("vault_request_access", () => handle("v1", "Garden"));
    await openVaultFolder();
    expect(windowState.get()).toMatchObject({ phase: "start", notice: { text: "This folder is not a Tarnwick vault yet.", adopt: true } });
    expect(fs.paths()).toEqual(["a.md"]);
    await adoptVault(handle("v1", "Garden"));
    await settle(50);
    expect(windowState.get().phase).toBe("vault");
    expect(JSON.parse(fs.text(".tarnwick/vault.json")!).displayName).toBe("Garden");
    expect(fs.paths().filter((p) => p.startsWith(".tarnwick/metadata/"))).toHaveLength(1);
  });

  it("renames a known vault in its manifest, trimmed, keeping its version; an empty name is refused", async () => {
    const fs = new MemoryFs({ ".tarnwick/vault.json": MANIFEST });
    shell(fs);
    await renameKnownVault(handle("v1"), "   ");
    expect(windowState.get().notice?.text).toBe("Enter a name for the vault.");
    await renameKnownVault(handle("v1"), "  New name  ");
    expect(JSON.parse(fs.text(".tarnwick/vault.json")!)).toMatchObject({ displayName: "New name", schemaVersion: 1, vaultID: "m-1" });
    expect(windowState.get().names).toEqual({ v1: "New name" });
  });

  it("forgets a vault: off both remembered keys and the list", () => {
    localStorage.setItem(LAST_VAULT_KEY, "v1");
    localStorage.setItem(KNOWN_VAULTS_KEY, JSON.stringify(["v2", "v1"]));
    windowState.update((state) => ({ ...state, known: [handle("v2"), handle("v1")] }));
    forgetKnownVault(handle("v1"));
    expect(localStorage.getItem(LAST_VAULT_KEY)).toBeNull();
    expect(JSON.parse(localStorage.getItem(KNOWN_VAULTS_KEY)!)).toEqual(["v2"]);
    expect(windowState.get().known.map((v) => v.id)).toEqual(["v2"]);
  });
});
