// What a folder is before it opens: a vault (current, of the first layout,
// or newer than this build), a half-written setup, or a plain folder; and
// what it holds, counted by a walk that also finds vaults nested in it.
import type { FsApi } from "./fsApi";
import { FsError } from "./fsApi";
import { FIRST_LAYOUT_MARK, HIDDEN_FOLDER, MANIFEST_PATH, baseName, byPath, extensionOf, joinPath } from "./layout";
import { CURRENT_SCHEMA_VERSION, type VaultManifest, readManifest } from "./manifest";
import { LIST_WIDTH, forEachAtMost } from "./parallel";

export type FolderClass =
  | "invalidVaultManifest"
  | "unsupportedVaultManifest"
  | "legacyVault"
  | "existingVault"
  | "incompleteTarnwickMetadata"
  | "plainFolder";

// The walk stops past this many visible items, unless the user already
// agreed to make the folder a vault.
export const WALK_LIMIT = 20000;

export interface NestedVault {
  readonly path: string;
  readonly id: string | null;
  readonly displayName: string;
  readonly folderClass: FolderClass;
}

export interface FolderContents {
  readonly visibleItems: number;
  readonly hiddenItems: number;
  readonly markdownFiles: number;
  readonly otherFiles: number;
  readonly nestedVaults: readonly NestedVault[];
  // More than the limit of visible items: the walk stopped at the first
  // item past it.
  readonly truncated: boolean;
}

export interface Classification {
  readonly folderClass: FolderClass;
  readonly manifest: VaultManifest | null;
  readonly contents: FolderContents;
}

async function readOptional(fs: FsApi, path: string): Promise<{ text: string | null; unreadable: boolean }> {
  try {
    return { text: await fs.readText(path), unreadable: false };
  } catch (error) {
    if (error instanceof FsError && error.kind === "notFound") return { text: null, unreadable: false };
    return { text: null, unreadable: true };
  }
}

// The class of the folder at `folder` ("" is the root) from its hidden
// folder alone.
export async function manifestClass(
  fs: FsApi,
  folder = "",
): Promise<{ folderClass: FolderClass; manifest: VaultManifest | null }> {
  const [read, hasFolder, hasMark] = await Promise.all([
    readOptional(fs, joinPath(folder, MANIFEST_PATH)),
    fs.exists(joinPath(folder, HIDDEN_FOLDER)),
    fs.exists(joinPath(folder, FIRST_LAYOUT_MARK)),
  ]);
  if (read.unreadable) return { folderClass: "invalidVaultManifest", manifest: null };
  if (read.text !== null) {
    const manifest = readManifest(read.text);
    if (manifest === null) return { folderClass: "invalidVaultManifest", manifest: null };
    if (manifest.schemaVersion > CURRENT_SCHEMA_VERSION) return { folderClass: "unsupportedVaultManifest", manifest };
    if (manifest.schemaVersion < CURRENT_SCHEMA_VERSION || hasMark) return { folderClass: "legacyVault", manifest };
    return { folderClass: "existingVault", manifest };
  }
  return { folderClass: hasFolder ? "incompleteTarnwickMetadata" : "plainFolder", manifest: null };
}

async function nestedVault(fs: FsApi, folder: string): Promise<NestedVault> {
  const { folderClass, manifest } = await manifestClass(fs, folder);
  return {
    path: folder,
    id: manifest?.vaultId ?? null,
    displayName: manifest?.displayName || baseName(folder),
    folderClass,
  };
}

// Counts what the folder holds, level by level (a few folders listed at a
// time); the content of a nested vault is not counted.
export async function walkFolder(fs: FsApi, limit: number | null): Promise<FolderContents> {
  let visibleItems = 0;
  let hiddenItems = 0;
  let markdownFiles = 0;
  let otherFiles = 0;
  let truncated = false;
  const nestedVaults: NestedVault[] = [];
  const visit = async (folder: string, below: string[]) => {
    if (truncated) return;
    const entries = await fs.list(folder === "" ? undefined : folder);
    if (folder !== "" && entries.some((e) => baseName(e.path) === HIDDEN_FOLDER && e.kind === "directory")) {
      if (await fs.exists(joinPath(folder, MANIFEST_PATH))) {
        nestedVaults.push(await nestedVault(fs, folder));
        return;
      }
    }
    for (const entry of entries) {
      if (truncated) return;
      if (baseName(entry.path).startsWith(".")) {
        hiddenItems += 1;
        continue;
      }
      if (limit !== null && visibleItems === limit) {
        truncated = true;
        return;
      }
      visibleItems += 1;
      if (entry.kind === "directory") below.push(entry.path);
      else if (["md", "markdown"].includes(extensionOf(entry.path))) markdownFiles += 1;
      else otherFiles += 1;
    }
  };
  let level = [""];
  while (level.length > 0 && !truncated) {
    const below: string[] = [];
    await forEachAtMost(level, LIST_WIDTH, (folder) => visit(folder, below));
    level = below;
  }
  nestedVaults.sort(byPath);
  return { visibleItems, hiddenItems, markdownFiles, otherFiles, nestedVaults, truncated };
}

export async function classifyFolder(fs: FsApi, { agreedToAdopt = false } = {}): Promise<Classification> {
  const [{ folderClass, manifest }, contents] = await Promise.all([
    manifestClass(fs),
    walkFolder(fs, agreedToAdopt ? null : WALK_LIMIT),
  ]);
  return { folderClass, manifest, contents };
}
