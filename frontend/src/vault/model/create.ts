// Making things: a vault's manifest (and, for a vault in a new folder, its
// welcome note), a note with its metadata entry, a folder.
import { VaultModelError } from "./errors";
import type { FsApi } from "./fsApi";
import { contentHash } from "./hash";
import { newId } from "./ids";
import { HIDDEN_FOLDER, MANIFEST_PATH, baseName } from "./layout";
import { CURRENT_SCHEMA_VERSION, type VaultManifest, manifestText } from "./manifest";
import { checkName } from "./names";
import { checkNotReserved, normalizePath } from "./paths";
import { writeEntry } from "./entries";

export const WELCOME_NOTE_PATH = "Welcome.md";
export const WELCOME_NOTE_TEXT = `# Welcome

This is your new vault: a folder of Markdown files that Tarnwick keeps for you.

- Every note is a plain \`.md\` file you can open with any editor.
- Folders in the vault are folders on disk.
- Tarnwick keeps its own records in the hidden \`.tarnwick\` folder.
`;

export async function createVaultManifest(fs: FsApi, displayName: string, now = Date.now()): Promise<VaultManifest> {
  if (await fs.exists(MANIFEST_PATH)) throw new VaultModelError("itemAlreadyExists", "vault.json");
  if (await fs.exists(HIDDEN_FOLDER))
    throw new VaultModelError("unavailableContent", "The vault location contains incomplete Tarnwick metadata.");
  const manifest: VaultManifest = {
    createdAt: now,
    displayName,
    identityMode: "managedFrontMatter",
    schemaVersion: CURRENT_SCHEMA_VERSION,
    vaultId: newId(),
  };
  await fs.writeText(MANIFEST_PATH, manifestText(manifest));
  return manifest;
}

// A vault made in a new folder: the manifest, then the welcome note, which is
// written if it can be.
export async function createNewVault(fs: FsApi, displayName: string, now = Date.now()): Promise<VaultManifest> {
  const manifest = await createVaultManifest(fs, displayName, now);
  await fs.writeText(WELCOME_NOTE_PATH, WELCOME_NOTE_TEXT).catch(() => {});
  return manifest;
}

export async function renameVault(fs: FsApi, manifest: VaultManifest, name: string): Promise<VaultManifest> {
  const displayName = name.trim();
  if (displayName === "") throw new VaultModelError("invalidFileName", "Enter a vault name");
  const next = { ...manifest, displayName };
  await fs.writeText(MANIFEST_PATH, manifestText(next));
  return next;
}

function newItemPath(path: string): string {
  const normalized = normalizePath(path);
  checkNotReserved(normalized);
  checkName(baseName(normalized));
  return normalized;
}

export async function createNote(fs: FsApi, path: string, text: string, now = Date.now()): Promise<string> {
  const target = newItemPath(path);
  if (await fs.exists(target)) throw new VaultModelError("itemAlreadyExists", target);
  await fs.writeText(target, text);
  const id = newId();
  await writeEntry(fs, {
    id,
    createdAt: now,
    createdAtSource: "app",
    favorite: false,
    locked: false,
    relativePath: target,
    lastContentHash: contentHash(text),
  });
  return id;
}

export async function createFolder(fs: FsApi, path: string): Promise<void> {
  const target = newItemPath(path);
  if (await fs.exists(target)) throw new VaultModelError("itemAlreadyExists", target);
  await fs.createDirectory(target);
}
