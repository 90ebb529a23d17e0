// The vault's files, listed folder by folder: hidden entries skipped, vaults
// nested inside skipped without being entered, files sorted into notes,
// attachments and the rest by extension.
import type { EntryStat, FsApi } from "./fsApi";
import { HIDDEN_FOLDER, MANIFEST_PATH, baseName, byPath, comparePaths, fileKind, joinPath } from "./layout";
import { LIST_WIDTH, forEachAtMost } from "./parallel";

export interface VaultScan {
  readonly folders: readonly string[];
  readonly notes: readonly EntryStat[];
  readonly attachments: readonly EntryStat[];
  readonly unsupported: readonly EntryStat[];
}

export async function scanVault(fs: FsApi): Promise<VaultScan> {
  const folders: string[] = [];
  const notes: EntryStat[] = [];
  const attachments: EntryStat[] = [];
  const unsupported: EntryStat[] = [];
  const visit = async (folder: string): Promise<string[]> => {
    const entries = await fs.list(folder === "" ? undefined : folder);
    if (folder !== "") {
      const holdsHidden = entries.some((e) => baseName(e.path) === HIDDEN_FOLDER && e.kind === "directory");
      if (holdsHidden && (await fs.exists(joinPath(folder, MANIFEST_PATH)))) return [];
      folders.push(folder);
    }
    const subfolders: string[] = [];
    for (const entry of entries) {
      if (baseName(entry.path).startsWith(".")) continue;
      if (entry.kind === "directory") subfolders.push(entry.path);
      else if (fileKind(entry.path) === "note") notes.push(entry);
      else if (fileKind(entry.path) === "attachment") attachments.push(entry);
      else unsupported.push(entry);
    }
    return subfolders;
  };
  // Level by level, a few folders at a time.
  let level = [""];
  while (level.length > 0) {
    const below: string[] = [];
    await forEachAtMost(level, LIST_WIDTH, async (folder) => {
      below.push(...(await visit(folder)));
    });
    level = below;
  }
  return {
    folders: folders.sort(comparePaths),
    notes: notes.sort(byPath),
    attachments: attachments.sort(byPath),
    unsupported: unsupported.sort(byPath),
  };
}
