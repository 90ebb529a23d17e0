// Renaming a file whose links other notes carry, through the rename journal:
// the texts about to change are written to an entry first, so a rename cut
// short (a failure, a crash) can be rolled back to the files as they were.
// Unfinished entries are rolled back, oldest first, before every such rename.
import type { FsApi } from "./fsApi";
import { contentHash } from "./hash";
import { newId } from "./ids";
import { readRecordFolder } from "./jsonFile";
import { JOURNAL_FOLDER, isMarkdown, journalPath } from "./layout";
import { type RenameJournalEntry, journalEntryText, readJournalEntry } from "./records";
import { readAllEntries, writeEntry } from "./entries";

async function unfinishedEntries(fs: FsApi): Promise<RenameJournalEntry[]> {
  const entries = await readRecordFolder(fs, JOURNAL_FOLDER, readJournalEntry);
  return entries.sort((a, b) => a.startedAt - b.startedAt);
}

// Puts the files back as the entry recorded them, and the metadata entries
// with them, then drops the entry.
export async function rollBack(fs: FsApi, entry: RenameJournalEntry): Promise<void> {
  const { from, to, backups } = entry;
  if (to !== from && (await fs.exists(to))) {
    if (backups[from] !== undefined) await fs.writeText(to, backups[from]);
    if (!(await fs.exists(from))) await fs.rename(to, from);
  }
  // With nothing renamed, the file's own backup is one of the others.
  for (const [path, text] of Object.entries(backups)) if (path !== from || to === from) await fs.writeText(path, text);
  const notes = await readAllEntries(fs);
  for (const note of notes) {
    const path = note.relativePath === to && to !== from ? from : note.relativePath;
    if (path === undefined) continue;
    const backup = backups[path];
    const hash = backup === undefined ? note.lastContentHash : contentHash(backup);
    if (path !== note.relativePath || hash !== note.lastContentHash)
      await writeEntry(fs, { ...note, relativePath: path, ...(hash === undefined ? {} : { lastContentHash: hash }) });
  }
  await fs.remove(journalPath(entry.id));
}

export async function rollBackUnfinished(fs: FsApi): Promise<number> {
  const entries = await unfinishedEntries(fs);
  for (const entry of entries) await rollBack(fs, entry);
  return entries.length;
}

// Renames `from` to `to` and writes the notes whose links change (new texts
// by their paths before the rename; the renamed note's own among them when it
// is one).
export async function renameWithLinkUpdates(
  fs: FsApi,
  from: string,
  to: string,
  rewrites: ReadonlyMap<string, string>,
  now = Date.now(),
): Promise<void> {
  await rollBackUnfinished(fs);
  if (from === to && rewrites.size === 0) return;
  const backups: Record<string, string> = {};
  const backedUp = [...rewrites.keys()];
  if (isMarkdown(from) && !backedUp.includes(from)) backedUp.push(from);
  for (const r of backedUp.length === 0 ? [] : await fs.readTexts(backedUp))
    if (r.contents !== null) backups[r.path] = r.contents;
  const entry: RenameJournalEntry = { id: newId(), operation: "rename", startedAt: now, from, to, backups };
  await fs.writeText(journalPath(entry.id), journalEntryText(entry));
  try {
    if (from !== to) await fs.rename(from, to);
    const moved = (path: string) => (path === from ? to : path);
    for (const [path, text] of rewrites) await fs.writeText(moved(path), text);
    for (const note of await readAllEntries(fs)) {
      if (note.relativePath === undefined) continue;
      const path = moved(note.relativePath);
      const text = rewrites.get(note.relativePath);
      if (path === note.relativePath && text === undefined) continue;
      await writeEntry(fs, { ...note, relativePath: path, ...(text === undefined ? {} : { lastContentHash: contentHash(text) }) });
    }
  } catch (error) {
    await rollBack(fs, entry).catch(() => {});
    throw error;
  }
  await fs.remove(journalPath(entry.id));
}
