// The metadata entries as stored: all of them, or one by id.
import { type FsApi, FsError } from "./fsApi";
import { readRecordFiles, readRecordFolder } from "./jsonFile";
import { METADATA_FOLDER, metadataPath } from "./layout";
import { type NoteMetadata, metadataText, readMetadata } from "./metadata";
import { WRITE_BATCH, WRITE_WIDTH, forEachAtMost } from "./parallel";
import type { FileReads } from "./reuse";

export const readAllEntries = (fs: FsApi): Promise<NoteMetadata[]> => readRecordFolder(fs, METADATA_FOLDER, readMetadata);

// Every entry, those whose files are unchanged since `before` taken from it.
export const readEntryFiles = (fs: FsApi, before: FileReads<NoteMetadata | null> | null, now: () => number) =>
  readRecordFiles(fs, METADATA_FOLDER, readMetadata, before, now);

export async function readEntry(fs: FsApi, id: string): Promise<NoteMetadata | null> {
  try {
    return readMetadata(await fs.readText(metadataPath(id)));
  } catch {
    return null;
  }
}

export const writeEntry = (fs: FsApi, entry: NoteMetadata) => fs.writeText(metadataPath(entry.id), metadataText(entry));

// Many entries (the first open of a folder of notes writes one per note), a
// batch per call brought to the disk together, two calls at a time; the first
// entry that could not be written fails the whole.
export async function writeEntries(fs: FsApi, entries: readonly NoteMetadata[]): Promise<void> {
  const batches: NoteMetadata[][] = [];
  for (let at = 0; at < entries.length; at += WRITE_BATCH) batches.push(entries.slice(at, at + WRITE_BATCH));
  await forEachAtMost(batches, WRITE_WIDTH, async (batch) => {
    const results = await fs.writeTexts(batch.map((entry) => ({ path: metadataPath(entry.id), contents: metadataText(entry) })));
    const failed = results.find((r) => r.error !== null);
    if (failed !== undefined) throw new FsError("io", `${failed.path}: ${failed.error}`);
  });
}
