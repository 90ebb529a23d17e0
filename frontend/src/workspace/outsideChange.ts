// What an open note does when a rescan finds its file changed by another
// program: nothing lost either way. Without unsaved edits the window shows
// the disk text; with them the note keeps the disk text and the window's text
// goes into a conflict copy beside it. A note deleted outside closes, unless
// it holds unsaved edits: then it stays open, marked deleted, until it is
// saved again or closed.
export type OutsideChange =
  | { readonly kind: "none" }
  | { readonly kind: "adopt" } // the disk now holds the window's own text
  | { readonly kind: "showDisk" }
  | { readonly kind: "conflictCopy" }
  | { readonly kind: "close" }
  | { readonly kind: "markDeleted" };

export interface OpenNoteState {
  readonly base: string; // the disk text the window last knew
  readonly unsaved: boolean; // edits not yet written
  readonly deleted: boolean; // already known to be gone from disk
  text(): string; // the window's text
}

// `disk` is the file's text now, or null when the file is gone.
export function outsideChange(note: OpenNoteState, disk: string | null): OutsideChange {
  if (disk === null) {
    if (note.deleted) return { kind: "none" };
    return { kind: note.unsaved ? "markDeleted" : "close" };
  }
  if (!note.deleted && disk === note.base) return { kind: "none" };
  if (!note.unsaved) return disk === note.base ? { kind: "adopt" } : { kind: "showDisk" };
  return disk === note.text() ? { kind: "adopt" } : { kind: "conflictCopy" };
}
