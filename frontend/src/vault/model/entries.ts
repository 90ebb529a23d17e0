// The metadata entries as stored: all of them, or one by id.
import type { FsApi } from "./fsApi";
import { readRecordFiles, readRecordFolder } from "./jsonFile";
import { METADATA_FOLDER, metadataPath } from "./layout";
import { type NoteMetadata, metadataText, readMetadata } from "./metadata";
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
