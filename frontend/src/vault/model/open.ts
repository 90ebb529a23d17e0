// Opening a vault: its manifest, the scan, every note read in one call and
// every metadata file in another, the identity pass, the creation times, and
// the metadata entries that changed written back. The same whole open runs
// again after outside changes.
import { assignIdentities } from "./identity";
import { chooseCreationTime, replacesRecorded } from "./creationTime";
import { type FrontMatter, readFrontMatter } from "./frontMatter";
import type { EntryStat, FsApi } from "./fsApi";
import { contentHash } from "./hash";
import { MANIFEST_PATH } from "./layout";
import { readAllEntries, writeEntry } from "./entries";
import { WRITE_WIDTH, forEachAtMost } from "./parallel";
import { type VaultManifest, readManifest } from "./manifest";
import type { NoteMetadata } from "./metadata";
import { type AttachmentSettingsFile, loadAttachmentSettings } from "./attachmentSettings";
import { VaultModelError } from "./errors";
import { type VaultScan, scanVault } from "./scan";

export interface VaultNote {
  readonly path: string;
  readonly id: string;
  readonly stat: EntryStat;
  readonly text: string | null; // null when it could not be read
  readonly error: string | null;
  readonly hash: string | null;
  readonly frontMatter: FrontMatter;
  readonly metadata: NoteMetadata | null; // its entry after the open (null: none, for a failed note)
}

export interface OpenedVault {
  readonly manifest: VaultManifest;
  readonly legacy: boolean;
  readonly scan: VaultScan;
  readonly notes: readonly VaultNote[];
  // Every readable entry by id, orphans included, as they are after the open.
  readonly entries: ReadonlyMap<string, NoteMetadata>;
  readonly attachmentSettings: AttachmentSettingsFile;
  readonly metadataWrites: number;
}

export interface OpenOptions {
  readonly now?: () => number;
  readonly makeId?: () => string;
  // Told as each step of the open ends, for the diagnostics' timings.
  readonly mark?: (step: string) => void;
}

export async function readVaultManifest(fs: FsApi): Promise<VaultManifest> {
  let text: string;
  try {
    text = await fs.readText(MANIFEST_PATH);
  } catch (error) {
    throw new VaultModelError("unavailableContent", `vault.json: ${error instanceof Error ? error.message : String(error)}`);
  }
  const manifest = readManifest(text);
  if (manifest === null) throw new VaultModelError("unavailableContent", "vault.json cannot be read");
  return manifest;
}

export async function openVault(fs: FsApi, legacy: boolean, options: OpenOptions = {}): Promise<OpenedVault> {
  const now = options.now ?? Date.now;
  const mark = options.mark ?? (() => {});
  const manifest = await readVaultManifest(fs);
  const scan = await scanVault(fs);
  mark("scan");
  const [texts, entryList, attachmentSettings] = await Promise.all([
    scan.notes.length === 0 ? Promise.resolve([]) : fs.readTexts(scan.notes.map((n) => n.path)),
    readAllEntries(fs),
    loadAttachmentSettings(fs),
  ]);
  mark("read");
  const textOf = new Map(texts.map((r) => [r.path, r]));
  const read = scan.notes.map((stat) => {
    const result = textOf.get(stat.path);
    const text = result?.contents ?? null;
    return {
      stat,
      text,
      error: text === null ? (result?.error ?? "not read") : null,
      hash: text === null ? null : contentHash(text),
      frontMatter: readFrontMatter(text ?? ""),
    };
  });
  mark("hash");
  const identities = assignIdentities(
    read.map((n) => ({ path: n.stat.path, frontMatterId: n.frontMatter.id, hash: n.hash })),
    entryList,
    options.makeId,
  );

  const entries = new Map(entryList.map((e) => [e.id, e]));
  const writes: NoteMetadata[] = [];
  const notes: VaultNote[] = read.map(({ stat, text, error, hash, frontMatter }) => {
    const { id, entry } = identities.get(stat.path) as { id: string; entry: NoteMetadata | null };
    const recorded = entry === null ? null : { time: entry.createdAt, source: entry.createdAtSource };
    const chosen = chooseCreationTime({
      frontMatterCreated: frontMatter.created,
      recorded,
      birthTime: stat.createdAt,
      modifiedTime: stat.modifiedAt,
      now: now(),
    });
    const replaced = replacesRecorded(chosen, recorded);
    let next: NoteMetadata | null = entry;
    if (entry === null) {
      next = { id, createdAt: chosen.time, createdAtSource: chosen.source, favorite: false, locked: false, relativePath: stat.path, ...(hash === null ? {} : { lastContentHash: hash }) };
    } else if (entry.relativePath !== stat.path || (hash !== null && entry.lastContentHash !== hash) || replaced) {
      next = {
        ...entry,
        relativePath: stat.path,
        ...(hash === null ? {} : { lastContentHash: hash }),
        ...(replaced ? { createdAt: chosen.time, createdAtSource: chosen.source } : {}),
      };
    }
    if (next !== entry && next !== null) {
      writes.push(next);
      entries.set(id, next);
    }
    return { path: stat.path, id, stat, text, error, hash, frontMatter, metadata: next };
  });
  mark("identify");
  await forEachAtMost(writes, WRITE_WIDTH, (entry) => writeEntry(fs, entry));
  mark("write");
  return { manifest, legacy, scan, notes, entries, attachmentSettings, metadataWrites: writes.length };
}
