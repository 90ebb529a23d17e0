import { MockBridge, settle } from "@support/mockBridge";
import { MemoryFs } from "@support/memoryFs";
import { openVaultSession } from "@src/vault/session";

const MANIFEST = JSON.stringify({ displayName: "Shown", vaultID: "v", schemaVersion: 2 });
const handle = { id: "v1", displayName: "folder", location: "/home/u/folder" };
// Each open reads the manifest once.
const opens = (fs: MemoryFs) => fs.calls.filter((c) => c.op === "readText" && c.path === ".tarnwick/vault.json").length;

describe("a shown vault", () => {
  afterEach(() => vi.useRealTimers());

  it("opens at once, and again once per burst of outside changes to its own vault", async () => {
    vi.useFakeTimers();
    const bridge = new MockBridge();
    const fs = new MemoryFs({ ".tarnwick/vault.json": MANIFEST, "a.md": "a" });
    const session = await openVaultSession(handle, fs, false);
    await vi.advanceTimersByTimeAsync(0);
    expect(session.shown.get().opened?.notes.map((n) => n.path)).toEqual(["a.md"]);
    fs.put("b.md", "b");
    for (let i = 0; i < 3; i++) {
      bridge.emit("vault:changed", { vault: "v1", paths: ["b.md"] });
      await vi.advanceTimersByTimeAsync(100);
    }
    bridge.emit("vault:changed", { vault: "other", paths: ["b.md"] });
    const opensBefore = opens(fs);
    await vi.advanceTimersByTimeAsync(300);
    await settle();
    expect(opens(fs) - opensBefore).toBe(1);
    expect(session.shown.get().opened?.notes.map((n) => n.path)).toEqual(["a.md", "b.md"]);
    await session.close();
    expect(bridge.commands().slice(-2)).toEqual(["plugin:event|unlisten", "unwatch_vault"]);
  });

  it("after outside changes reads again only the notes changed or named, and a reload reads every one", async () => {
    vi.useFakeTimers();
    const bridge = new MockBridge();
    const fs = new MemoryFs({ ".tarnwick/vault.json": MANIFEST });
    for (const name of ["a", "b", "c"]) fs.put(`${name}.md`, name, { modifiedAt: 1_000 });
    const session = await openVaultSession(handle, fs, false);
    await vi.advanceTimersByTimeAsync(0);
    await session.refresh(); // the first open wrote the entries; this one reads them
    const notesRead = (mark: number) =>
      fs.calls.slice(mark).flatMap((c) => (c.op === "readTexts" ? c.path.split("\n") : [])).filter((p) => !p.startsWith("."));
    let mark = fs.calls.length;
    fs.put("b.md", "b, written outside", { modifiedAt: 2_000 });
    bridge.emit("vault:changed", { vault: "v1", paths: ["b.md", "c.md"] });
    await vi.advanceTimersByTimeAsync(300);
    await settle();
    // b changed; c was named by the watch though its size and time are as they were
    expect(notesRead(mark)).toEqual(["b.md", "c.md"]);
    expect(session.shown.get().opened?.notes.find((n) => n.path === "b.md")?.text).toBe("b, written outside");
    mark = fs.calls.length;
    await session.reload();
    expect(notesRead(mark)).toEqual(["a.md", "b.md", "c.md"]);
    await session.close();
  });

  it("runs one open at a time: reloads asked meanwhile become one more", async () => {
    new MockBridge();
    const fs = new MemoryFs({ ".tarnwick/vault.json": MANIFEST });
    const session = await openVaultSession(handle, fs, false);
    await Promise.all([session.reload(), session.reload(), session.reload()]);
    await session.reload();
    // the first open, one for the three asked while it ran, and the last
    expect(opens(fs)).toBe(3);
    await session.close();
  });

  it("says why an open failed and keeps what it showed", async () => {
    new MockBridge();
    const fs = new MemoryFs({ ".tarnwick/vault.json": MANIFEST, "a.md": "a" });
    const session = await openVaultSession(handle, fs, false);
    await session.reload();
    fs.failOn("list", () => true);
    await session.reload();
    expect(session.shown.get()).toMatchObject({ problem: "injected failure" });
    expect(session.shown.get().opened?.notes).toHaveLength(1);
    await session.close();
  });

  it("shows the vault before it writes the entries it changed; a change of the files waits for them", async () => {
    new MockBridge();
    const fs = new MemoryFs({ ".tarnwick/vault.json": MANIFEST, "a.md": "a", "b/c.md": "c" });
    // Every write held until released.
    let release: () => void = () => {};
    const released = new Promise<void>((resolve) => (release = resolve));
    const write = fs.writeText.bind(fs);
    fs.writeText = async (path, contents) => {
      await released;
      return write(path, contents);
    };
    const session = await openVaultSession(handle, fs, false);
    const entries = () => fs.paths().filter((p) => p.startsWith(".tarnwick/metadata/"));
    let changed = false;
    const change = session.exclusive(async () => {
      changed = true;
    });
    for (let i = 0; i < 50 && session.shown.get().opened === null; i++) await settle();
    const shown = session.shown.get().opened;
    expect(shown?.notes.map((n) => n.path)).toEqual(["a.md", "b/c.md"]);
    expect(shown?.entries.size).toBe(2);
    expect(entries()).toEqual([]);
    expect(changed).toBe(false);
    release();
    await change;
    expect(entries().sort()).toEqual(shown!.notes.map((n) => `.tarnwick/metadata/${n.id}.json`).sort());
    await session.close();
  });

  it("says why the write-back failed and keeps the vault it showed", async () => {
    new MockBridge();
    const fs = new MemoryFs({ ".tarnwick/vault.json": MANIFEST, "a.md": "a" });
    fs.failOn("writeText", (p) => p.startsWith(".tarnwick/metadata/"));
    const session = await openVaultSession(handle, fs, false);
    await session.firstOpen;
    expect(session.shown.get()).toMatchObject({ problem: "injected failure" });
    expect(session.shown.get().opened?.notes.map((n) => n.path)).toEqual(["a.md"]);
    await session.close();
  });

  it("runs a change of the files with no open running: it waits for one, and one asked meanwhile waits for it", async () => {
    new MockBridge();
    const fs = new MemoryFs({ ".tarnwick/vault.json": MANIFEST, "a.md": "a" });
    const session = await openVaultSession(handle, fs, false);
    const order: string[] = [];
    const manifestReads = () => opens(fs);
    const first = session.firstOpen.then(() => order.push(`open ${manifestReads()}`));
    let reload: Promise<unknown> = Promise.resolve();
    const change = session.exclusive(async () => {
      order.push("change starts");
      reload = session.reload().then(() => order.push(`open ${manifestReads()}`));
      await settle();
      fs.put("b.md", "b");
      order.push("change ends");
    });
    await first;
    await change;
    await reload;
    expect(order).toEqual(["open 1", "change starts", "change ends", "open 2"]);
    expect(session.shown.get().opened?.notes.map((n) => n.path)).toEqual(["a.md", "b.md"]);
    await session.close();
  });
});
