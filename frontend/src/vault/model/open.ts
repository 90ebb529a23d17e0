// Opening a vault: its manifest, the scan, every note read in one call and
// every metadata file in another, the identity pass, the creation times, and
// the metadata entries that changed written back. The same whole open runs
// again after outside changes; given the open before it, it reads only the
// notes and metadata files changed since (./reuse). The open can stop before
// the write-back (readVault), so that the vault is shown while its entries are
// written (writeEntries).
import { assignIdentities } from "./identity";
import { chooseCreationTime, replacesRecorded } from "./creationTime";
import { type FrontMatter, readFrontMatter } from "./frontMatter";
import type { EntryStat, FsApi } from "./fsApi";
import { contentHash } from "./hash";
import { MANIFEST_PATH } from "./layout";
import { readEntryFiles, writeEntry } from "./entries";
import { WRITE_WIDTH, forEachAtMost } from "./parallel";
import { type VaultManifest, readManifest } from "./manifest";
import type { NoteMetadata } from "./metadata";
import { type AttachmentSettingsFile, loadAttachmentSettings } from "./attachmentSettings";
import { VaultModelError } from "./errors";
import { type VaultScan, scanVault } from "./scan";
import { type FileReads, splitReads } from "./reuse";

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
  // The files as this open read them (or took them over), for the next one.
  readonly reads: {
    readonly notes: FileReads<NoteRead>;
    readonly metadata: FileReads<NoteMetadata | null>;
  };
}

// What an open makes of a note's text.
export interface NoteRead {
  readonly text: string;
  readonly hash: string;
  readonly frontMatter: FrontMatter;
}

export interface OpenOptions {
  readonly now?: () => number;
  readonly makeId?: () => string;
  // Told as each step of the open ends, for the diagnostics' timings.
  readonly mark?: (step: string) => void;
  // The open before this one: what it read of files unchanged since is
  // taken over instead of read again.
  readonly previous?: OpenedVault | null;
  // Paths another program changed: a note at or under one is read again.
  readonly changed?: ReadonlySet<string>;
  // Told what the scan found, before the notes are read.
  readonly scanned?: (manifest: VaultManifest, scan: VaultScan) => void;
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

// The vault as an open finds it, and the entries that open has to write back
// (already in the vault's `entries`).
export interface ReadVault {
  readonly opened: OpenedVault;
  readonly writes: readonly NoteMetadata[];
}

export async function openVault(fs: FsApi, legacy: boolean, options: OpenOptions = {}): Promise<OpenedVault> {
  const { opened, writes } = await readVault(fs, legacy, options);
  await writeEntries(fs, writes);
  options.mark?.("write");
  return opened;
}

// Writes the entries an open found changed, a few at a time.
export const writeEntries = (fs: FsApi, writes: readonly NoteMetadata[]): Promise<void> =>
  forEachAtMost(writes, WRITE_WIDTH, (entry) => writeEntry(fs, entry));

// The open up to its write-back.
export async function readVault(fs: FsApi, legacy: boolean, options: OpenOptions = {}): Promise<ReadVault> {
  const now = options.now ?? Date.now;
  const mark = options.mark ?? (() => {});
  const manifest = await readVaultManifest(fs);
  const scan = await scanVault(fs);
  mark("scan");
  options.scanned?.(manifest, scan);
  const previous = options.previous ?? null;
  // A note is named by its own path or one of its folders'.
  const changed = options.changed ?? new Set<string>();
  const named = (path: string) => {
    for (let at = path.length; at > 0; at = path.lastIndexOf("/", at - 1)) if (changed.has(path.slice(0, at))) return true;
    return false;
  };
  const { read: toRead, kept: noteReads } = splitReads(scan.notes, previous?.reads.notes ?? null, named);
  const readAt = now();
  const [texts, entryFiles, attachmentSettings] = await Promise.all([
    toRead.length === 0 ? Promise.resolve([]) : fs.readTexts(toRead.map((n) => n.path)),
    readEntryFiles(fs, previous?.reads.metadata ?? null, now),
    loadAttachmentSettings(fs),
  ]);
  const entryList = entryFiles.records;
  mark("read");
  const textOf = new Map(texts.map((r) => [r.path, r]));
  const read = scan.notes.map((stat) => {
    const earlier = noteReads.get(stat.path);
    if (earlier !== undefined) return { stat, ...earlier.value, error: null };
    const result = textOf.get(stat.path);
    const text = result?.contents ?? null;
    const frontMatter = readFrontMatter(text ?? "");
    if (text === null) return { stat, text, error: result?.error ?? "not read", hash: null, frontMatter };
    const hash = contentHash(text);
    noteReads.set(stat.path, { stat, readAt, value: { text, hash, frontMatter } });
    return { stat, text, error: null, hash, frontMatter };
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
  const opened: OpenedVault = {
    manifest,
    legacy,
    scan,
    notes,
    entries,
    attachmentSettings,
    metadataWrites: writes.length,
    reads: { notes: noteReads, metadata: entryFiles.reads },
  };
  return { opened, writes };
}
