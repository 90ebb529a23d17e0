// Answers a mock bridge's vault file commands for one vault from a MemoryFs,
// failing as the native side does (its error records).
import { FsError } from "@src/vault/model/fsApi";
import type { MemoryFs } from "./memoryFs";
import type { MockBridge } from "./mockBridge";

export function serveVault(bridge: MockBridge, vault: string, fs: MemoryFs): void {
  const answer =
    (run: (args: Record<string, unknown>) => Promise<unknown>) =>
    async (args: Record<string, unknown>) => {
      if (args.vault !== vault) throw { kind: "vaultUnavailable", detail: String(args.vault) };
      try {
        return (await run(args)) ?? null;
      } catch (error) {
        if (error instanceof FsError) throw { kind: error.kind, detail: error.detail };
        throw error;
      }
    };
  const path = (args: Record<string, unknown>) => String(args.path);
  const optional = (args: Record<string, unknown>) => (typeof args.path === "string" ? args.path : undefined);
  bridge
    .on("fs_list", answer((a) => fs.list(optional(a))))
    .on("fs_list_all", answer((a) => fs.listAll(optional(a))))
    .on("fs_stat", answer((a) => fs.stat(path(a))))
    .on("fs_exists", answer((a) => fs.exists(path(a))))
    .on("fs_read_text", answer((a) => fs.readText(path(a))))
    .on("fs_read_texts", answer((a) => fs.readTexts(a.paths as string[])))
    .on("fs_write_text", answer((a) => fs.writeText(path(a), String(a.contents))))
    .on("fs_create_directory", answer((a) => fs.createDirectory(path(a))))
    .on("fs_rename", answer((a) => fs.rename(String(a.from), String(a.to))))
    .on("fs_remove", answer((a) => fs.remove(path(a))))
    .on("fs_delete_permanently", answer((a) => fs.deletePermanently(path(a))));
}
