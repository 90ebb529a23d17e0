// What the library lists, from the last open (or, while the first open reads
// the notes, from its scan alone): the folder tree with the files of each
// folder, and the notes of one folder for the note list.
import type { EntryStat } from "../vault/model/fsApi";
import type { NoteMetadata } from "../vault/model/metadata";
import type { VaultScan } from "../vault/model/scan";
import type { ShownVault } from "../vault/session";
import { baseName, byPath, parentOf } from "../vault/model/layout";
import type { ListedNote } from "./noteOrder";
import { noteTitle } from "./noteOrder";

export interface TreeFile {
  readonly path: string;
  readonly kind: "note" | "attachment" | "unsupported";
}

export interface TreeFolder {
  readonly path: string; // "" for the vault's top folder
  readonly name: string;
  readonly folders: readonly TreeFolder[];
  readonly files: readonly TreeFile[];
}

// A note as the library lists it; no metadata before the notes are read.
export interface LibraryNote {
  readonly path: string;
  readonly stat: EntryStat;
  readonly metadata: NoteMetadata | null;
}

export interface LibrarySource {
  readonly manifest: { readonly displayName: string };
  readonly scan: VaultScan;
  readonly notes: readonly LibraryNote[];
}

// What the library shows: the last open, else the first open's scan.
export function librarySource(shown: Pick<ShownVault, "opened" | "listing">): LibrarySource | null {
  if (shown.opened !== null) return shown.opened;
  if (shown.listing === null) return null;
  const { manifest, scan } = shown.listing;
  return { manifest, scan, notes: scan.notes.map((stat) => ({ path: stat.path, stat, metadata: null })) };
}

export function folderTree(opened: Omit<LibrarySource, "notes">, showUnsupported: boolean, collator: Intl.Collator): TreeFolder {
  const byName = (a: { path: string }, b: { path: string }) => collator.compare(noteTitle(a.path), noteTitle(b.path)) || byPath(a, b);
  // Each folder's list grows in place: a folder of thousands of notes is
  // gathered in one pass.
  const gather = <T,>(lists: Map<string, T[]>, folder: string, item: T) => {
    const list = lists.get(folder);
    if (list === undefined) lists.set(folder, [item]);
    else list.push(item);
  };
  const files = new Map<string, TreeFile[]>();
  const add = (path: string, kind: TreeFile["kind"]) => gather(files, parentOf(path), { path, kind });
  for (const note of opened.scan.notes) add(note.path, "note");
  for (const file of opened.scan.attachments) add(file.path, "attachment");
  if (showUnsupported) for (const file of opened.scan.unsupported) add(file.path, "unsupported");
  const children = new Map<string, string[]>();
  for (const folder of opened.scan.folders) gather(children, parentOf(folder), folder);
  const build = (path: string): TreeFolder => ({
    path,
    name: path === "" ? opened.manifest.displayName : baseName(path),
    folders: (children.get(path) ?? []).map((p) => ({ path: p })).sort(byName).map((f) => build(f.path)),
    files: (files.get(path) ?? []).sort(byName),
  });
  return build("");
}

export function notesOf(opened: Pick<LibrarySource, "notes">, folder: string): ListedNote[] {
  return opened.notes
    .filter((note) => parentOf(note.path) === folder)
    .map((note) => ({
      path: note.path,
      title: noteTitle(note.path),
      createdAt: note.metadata?.createdAt ?? 0,
      modifiedAt: note.stat.modifiedAt,
      pinned: note.metadata?.pinned === true,
      favorite: note.metadata?.favorite === true,
    }));
}

// Whether the name field of an item being renamed is the note list's: a note
// the list shows (one of the selected folder's) is renamed there, every other
// item in the folder tree. One field only: a second one would take the focus
// from the first, whose blur ends the rename before a key is typed.
export function renamedInList(file: TreeFile, listedFolder: string): boolean {
  return file.kind === "note" && parentOf(file.path) === listedFolder;
}
