// Saving a note and marking it: the text first, then its entry when the path
// or hash changed; favourite and pin rewrite the entry of a note that is
// still there.
import { VaultModelError } from "./errors";
import type { FsApi } from "./fsApi";
import { contentHash } from "./hash";
import type { NoteMetadata } from "./metadata";
import { readEntry, writeEntry } from "./entries";

export async function saveNote(fs: FsApi, path: string, text: string, id: string | null): Promise<void> {
  await fs.writeText(path, text);
  if (id === null) return;
  const entry = await readEntry(fs, id);
  if (entry === null) return;
  const hash = contentHash(text);
  if (entry.relativePath !== path || entry.lastContentHash !== hash)
    await writeEntry(fs, { ...entry, relativePath: path, lastContentHash: hash });
}

async function markNote(fs: FsApi, id: string, change: (entry: NoteMetadata) => NoteMetadata): Promise<NoteMetadata> {
  const entry = await readEntry(fs, id);
  if (entry === null || entry.relativePath === undefined || !(await fs.exists(entry.relativePath)))
    throw new VaultModelError("itemNotFound", id);
  const next = change(entry);
  await writeEntry(fs, next);
  return next;
}

export const setFavourite = (fs: FsApi, id: string, favorite: boolean) => markNote(fs, id, (e) => ({ ...e, favorite }));
export const setPinned = (fs: FsApi, id: string, pinned: boolean) => markNote(fs, id, (e) => ({ ...e, pinned }));
