// The metadata entries as stored: all of them, or one by id.
import { FsError, type FsApi } from "./fsApi";
import { METADATA_FOLDER, metadataPath } from "./layout";
import { type NoteMetadata, metadataText, readMetadata } from "./metadata";

export async function readAllEntries(fs: FsApi): Promise<NoteMetadata[]> {
  let files;
  try {
    files = await fs.list(METADATA_FOLDER);
  } catch (error) {
    if (error instanceof FsError && error.kind === "notFound") return [];
    throw error;
  }
  const paths = files.filter((f) => f.kind === "file" && f.path.toLowerCase().endsWith(".json")).map((f) => f.path);
  if (paths.length === 0) return [];
  return (await fs.readTexts(paths)).flatMap((r) => {
    const entry = r.contents === null ? null : readMetadata(r.contents);
    return entry === null ? [] : [entry];
  });
}

export async function readEntry(fs: FsApi, id: string): Promise<NoteMetadata | null> {
  try {
    return readMetadata(await fs.readText(metadataPath(id)));
  } catch {
    return null;
  }
}

export const writeEntry = (fs: FsApi, entry: NoteMetadata) => fs.writeText(metadataPath(entry.id), metadataText(entry));
