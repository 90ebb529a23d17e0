// How many vault file commands an open, a scan and a classification walk keep
// in flight: their round trips overlap up to the width (the native side shares
// one flush among text writes that arrive together), and never go past it.
import { MemoryFs } from "@support/memoryFs";
import type { FsApi } from "@src/vault/model/fsApi";
import { openVault } from "@src/vault/model/open";
import { scanVault } from "@src/vault/model/scan";
import { walkFolder } from "@src/vault/model/classify";
import { LIST_WIDTH, WRITE_WIDTH } from "@src/vault/model/parallel";

const MANIFEST = JSON.stringify({ createdAt: "2024-01-01T00:00:00.000Z", displayName: "V", identityMode: "managedFrontMatter", schemaVersion: 2, vaultID: "v" });

// `fs` with every call of `op` held until the next macrotask, counting how
// many were pending at once.
function watched(fs: MemoryFs, op: "writeText" | "list"): { fs: FsApi; peak: () => number; calls: () => number } {
  let pending = 0;
  let peak = 0;
  let calls = 0;
  const held = new Proxy(fs, {
    get(target, key, receiver) {
      const value = Reflect.get(target, key, receiver);
      if (key !== op || typeof value !== "function") return typeof value === "function" ? value.bind(target) : value;
      return async (...args: unknown[]) => {
        pending += 1;
        calls += 1;
        peak = Math.max(peak, pending);
        try {
          await new Promise((resolve) => setTimeout(resolve, 0));
          return await value.apply(target, args);
        } finally {
          pending -= 1;
        }
      };
    },
  });
  return { fs: held, peak: () => peak, calls: () => calls };
}

function notes(count: number, folderOf: (i: number) => string): Record<string, string> {
  return Object.fromEntries(Array.from({ length: count }, (_, i) => [`${folderOf(i)}n${i}.md`, `# ${i}\n`]));
}

describe("commands in flight", () => {
  const cases = [
    {
      name: "the first open writes its new entries",
      op: "writeText" as const,
      width: WRITE_WIDTH,
      files: { ".tarnwick/vault.json": MANIFEST, ...notes(WRITE_WIDTH * 2 + 17, () => "") },
      run: (fs: FsApi) => openVault(fs, false, { now: () => 1_750_000_000_000 }),
      expectedCalls: WRITE_WIDTH * 2 + 17,
    },
    {
      name: "the scan lists the folders of one level",
      op: "list" as const,
      width: LIST_WIDTH,
      files: notes(LIST_WIDTH * 3 + 5, (i) => `f${i}/`),
      run: (fs: FsApi) => scanVault(fs),
      expectedCalls: LIST_WIDTH * 3 + 5 + 1,
    },
    {
      name: "the classification walk lists the folders of one level",
      op: "list" as const,
      width: LIST_WIDTH,
      files: notes(LIST_WIDTH * 3 + 5, (i) => `f${i}/`),
      run: (fs: FsApi) => walkFolder(fs, null),
      expectedCalls: LIST_WIDTH * 3 + 5 + 1,
    },
  ];

  it.each(cases)("$name: as many at once as the width allows, and no more", async ({ op, width, files, run, expectedCalls }) => {
    const memory = new MemoryFs(files);
    const { fs, peak, calls } = watched(memory, op);
    await run(fs);
    expect(calls()).toBe(expectedCalls);
    expect(peak()).toBe(width);
  });

  it("every entry of a first open wider than the width reaches the disk", async () => {
    const memory = new MemoryFs({ ".tarnwick/vault.json": MANIFEST, ...notes(WRITE_WIDTH + 3, (i) => `d${i % 5}/`) });
    const { fs } = watched(memory, "writeText");
    const opened = await openVault(fs, false);
    const written = memory.paths().filter((p) => p.startsWith(".tarnwick/metadata/"));
    expect(written).toHaveLength(WRITE_WIDTH + 3);
    expect(new Set(opened.notes.map((n) => `.tarnwick/metadata/${n.id}.json`))).toEqual(new Set(written));
  });

  it("a scan that fails is the open's error, whatever the metadata read does meanwhile", async () => {
    const memory = new MemoryFs({ ".tarnwick/vault.json": MANIFEST, "a/n.md": "# n\n", ".tarnwick/metadata/x.json": "{" });
    memory.failOn("list", "a");
    memory.failOn("readTexts", () => true);
    await expect(openVault(memory, false)).rejects.toThrow("injected failure");
  });
});
