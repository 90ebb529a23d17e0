// The vault's own trash, ".tarnwick/Trash/": notes and folders moved there
// under free names, each with a record of the notes it took along, listed
// newest first, restored (to where they were or to a picked folder), or
// deleted for good.
import { VaultModelError } from "./errors";
import type { FsApi } from "./fsApi";
import { newId } from "./ids";
import { readRecordFolder } from "./jsonFile";
import { TRASH_FOLDER, TRASH_RECORDS_FOLDER, baseName, fileKind, isAtOrUnder, joinPath, metadataPath, parentOf, trashRecordPath } from "./layout";
import { checkNotReserved, inAttachmentsFolder, normalizeFolder, normalizePath } from "./paths";
import { type TrashRecord, readTrashRecord, trashRecordText } from "./records";
import { readAllEntries, readEntry, writeEntry } from "./entries";
import { freePath } from "./uniqueName";
import { linkedPaths } from "./links";
import { deleteAttachment } from "./attachmentDeletion";
import type { AttachmentSettings } from "./attachmentSettings";

export const ATTACHMENT_RESTORE_REFUSAL = "Attachments can only be restored to the folder their note references.";

export async function moveToTrash(fs: FsApi, path: string, now = Date.now()): Promise<TrashRecord> {
  const source = normalizePath(path);
  checkNotReserved(source);
  if (inAttachmentsFolder(source)) throw new VaultModelError("reservedVaultPath", source);
  const stat = await fs.stat(source);
  if (stat === null) throw new VaultModelError("itemNotFound", source);
  const notes = (await readAllEntries(fs)).filter((e) => e.relativePath !== undefined && isAtOrUnder(e.relativePath, source));
  const archivedPath = await freePath(fs, TRASH_FOLDER, baseName(source));
  const record: TrashRecord = {
    id: newId(),
    originalPath: source,
    archivedPath,
    isDirectory: stat.kind === "directory",
    archivedAt: now,
    affectedNoteIds: notes.map((e) => e.id),
    affectedNotePaths: Object.fromEntries(notes.map((e) => [e.id, e.relativePath as string])),
  };
  await fs.rename(source, archivedPath);
  try {
    await fs.writeText(trashRecordPath(record.id), trashRecordText(record));
  } catch (error) {
    await fs.rename(archivedPath, source).catch(() => {});
    throw error;
  }
  return record;
}

export async function listTrash(fs: FsApi): Promise<TrashRecord[]> {
  const records = await readRecordFolder(fs, TRASH_RECORDS_FOLDER, readTrashRecord);
  return records.sort((a, b) => b.archivedAt - a.archivedAt);
}

// Attachments of a note go back file by file into the folder they came from,
// or not at all.
async function restoreAttachments(fs: FsApi, record: TrashRecord): Promise<void> {
  const moves: [string, string][] = record.isDirectory
    ? (await fs.listAll(record.archivedPath)).map((f) => [f.path, record.originalPath + f.path.slice(record.archivedPath.length)])
    : [[record.archivedPath, record.originalPath]];
  for (const [, target] of moves)
    if (await fs.exists(target)) throw new VaultModelError("itemAlreadyExists", target);
  const done: [string, string][] = [];
  try {
    for (const [source, target] of moves) {
      await fs.rename(source, target);
      done.push([source, target]);
    }
  } catch (error) {
    for (const [source, target] of done.reverse()) await fs.rename(target, source).catch(() => {});
    throw error;
  }
  if (record.isDirectory) await fs.remove(record.archivedPath).catch(() => {});
}

// Restores the item (into `folder` when given); answers where it went.
export async function restoreFromTrash(fs: FsApi, record: TrashRecord, folder: string | null = null, now = Date.now()): Promise<string> {
  const fromAttachments = record.affectedNoteIds.length === 0 && inAttachmentsFolder(record.originalPath);
  let target: string;
  if (fromAttachments) {
    if (folder !== null && normalizeFolder(folder) !== parentOf(record.originalPath))
      throw new VaultModelError("unavailableContent", ATTACHMENT_RESTORE_REFUSAL);
    await restoreAttachments(fs, record);
    target = record.originalPath;
  } else {
    const place = folder === null ? parentOf(record.originalPath) : normalizeFolder(folder);
    target = folder === null && !(await fs.exists(record.originalPath))
      ? record.originalPath
      : await freePath(fs, place, baseName(record.originalPath));
    await fs.rename(record.archivedPath, target);
    for (const id of record.affectedNoteIds) {
      const before = record.affectedNotePaths[id];
      if (before === undefined) continue;
      const relativePath = target + before.slice(record.originalPath.length);
      const entry = await readEntry(fs, id);
      await writeEntry(fs, entry === null
        ? { id, createdAt: now, createdAtSource: "firstSeen", favorite: false, locked: false, relativePath }
        : { ...entry, relativePath });
    }
  }
  await fs.remove(trashRecordPath(record.id));
  return target;
}

// The attachments only the trashed item's notes link to.
async function attachmentsOnlyItsNotesUse(fs: FsApi, record: TrashRecord): Promise<string[]> {
  const files = await fs.listAll();
  const attachments = files.filter((f) => fileKind(f.path) === "attachment").map((f) => f.path);
  if (attachments.length === 0) return [];
  const trashedNotes = (await fs.listAll(record.archivedPath).catch(() => []))
    .map((f) => f.path)
    .concat(record.isDirectory ? [] : [record.archivedPath])
    .filter((p) => fileKind(p) === "note");
  const remainingNotes = files.map((f) => f.path).filter((p) => fileKind(p) === "note");
  const used = async (notes: string[], placeOf: (p: string) => string) => {
    const found = new Set<string>();
    if (notes.length === 0) return found;
    for (const r of await fs.readTexts(notes))
      if (r.contents !== null) for (const p of linkedPaths(placeOf(r.path), r.contents, attachments)) found.add(p);
    return found;
  };
  const original = (p: string) => record.originalPath + p.slice(record.archivedPath.length);
  const theirs = await used(trashedNotes, original);
  const others = await used(remainingNotes, (p) => p);
  return attachments.filter((a) => theirs.has(a) && !others.has(a));
}

export async function deleteFromTrash(
  fs: FsApi,
  record: TrashRecord,
  settings: AttachmentSettings,
  deleteUnlinkedAttachments: boolean,
): Promise<void> {
  const unlinked = deleteUnlinkedAttachments ? await attachmentsOnlyItsNotesUse(fs, record) : [];
  await fs.remove(record.archivedPath);
  for (const path of unlinked) await deleteAttachment(fs, path, settings.trashOption);
  for (const id of record.affectedNoteIds) await fs.remove(metadataPath(id)).catch(() => {});
  await fs.remove(trashRecordPath(record.id));
}

export async function emptyTrash(fs: FsApi, settings: AttachmentSettings, deleteUnlinkedAttachments: boolean): Promise<void> {
  for (const record of await listTrash(fs)) await deleteFromTrash(fs, record, settings, deleteUnlinkedAttachments);
}

export const trashItemPath = (name: string) => joinPath(TRASH_FOLDER, name);
