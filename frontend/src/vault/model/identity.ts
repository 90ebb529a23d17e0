// Which id each note carries: its own front-matter id, the entry recorded at
// its path, or an orphaned entry whose content hash it shares; otherwise a new
// one. This keeps a note's id, favourite and pin across renames made outside
// the application as long as its text did not change.
import { newId } from "./ids";
import { contentHash } from "./hash";
import { byPath as inPathOrder } from "./layout";
import type { NoteMetadata } from "./metadata";

export interface IdentityInput {
  readonly path: string;
  readonly frontMatterId: string | null;
  readonly hash: string | null; // its text's content hash; null for a note that could not be read
}

export interface IdentityAnswer {
  readonly id: string;
  // The entry the note takes over, if any.
  readonly entry: NoteMetadata | null;
}

const EMPTY_TEXT_HASH = contentHash("");

export function assignIdentities(
  notes: readonly IdentityInput[],
  entries: readonly NoteMetadata[],
  makeId: () => string = newId,
): Map<string, IdentityAnswer> {
  const ordered = [...notes].sort(inPathOrder);
  const notePaths = new Set(ordered.map((note) => note.path));
  const byId = new Map<string, NoteMetadata>();
  const byPath = new Map<string, NoteMetadata>();
  for (const entry of entries) {
    if (!byId.has(entry.id)) byId.set(entry.id, entry);
    if (entry.relativePath !== undefined && !byPath.has(entry.relativePath)) byPath.set(entry.relativePath, entry);
  }
  // The entries no note's path claims, by the hash of the text they last saw
  // (a folder moved outside leaves thousands of them).
  const orphansByHash = new Map<string, NoteMetadata[]>();
  for (const e of entries) {
    if ((e.relativePath !== undefined && notePaths.has(e.relativePath)) || e.lastContentHash === undefined) continue;
    const list = orphansByHash.get(e.lastContentHash);
    if (list === undefined) orphansByHash.set(e.lastContentHash, [e]);
    else list.push(e);
  }

  // Each front-matter id's owner: the claimant at the path its entry records,
  // else the only claimant; several claimants without that are ambiguous.
  const claimants = new Map<string, string[]>();
  for (const note of ordered)
    if (note.frontMatterId !== null) {
      const paths = claimants.get(note.frontMatterId);
      if (paths === undefined) claimants.set(note.frontMatterId, [note.path]);
      else paths.push(note.path);
    }
  const owner = new Map<string, string | null>();
  for (const [id, paths] of claimants) {
    const recorded = byId.get(id)?.relativePath;
    owner.set(id, recorded !== undefined && paths.includes(recorded) ? recorded : paths.length === 1 ? paths[0] : null);
  }

  const taken = new Set<string>();
  const answers = new Map<string, IdentityAnswer>();
  const take = (path: string, id: string) => {
    taken.add(id);
    answers.set(path, { id, entry: byId.get(id) ?? null });
  };
  for (const note of ordered) {
    const own = note.frontMatterId;
    if (own !== null && owner.get(own) === note.path && !taken.has(own)) {
      take(note.path, own);
      continue;
    }
    const atPath = byPath.get(note.path);
    if (atPath !== undefined && !taken.has(atPath.id)) {
      take(note.path, atPath.id);
      continue;
    }
    // (A file-system document identifier would come next; this page has none.)
    // An empty text says nothing about which note it was, so it reunites with
    // no orphan: a new empty note must not inherit a deleted one's id.
    if (note.hash !== null && note.hash !== EMPTY_TEXT_HASH) {
      const matches = (orphansByHash.get(note.hash) ?? []).filter((e) => !taken.has(e.id));
      if (matches.length === 1) {
        take(note.path, matches[0].id);
        continue;
      }
    }
    let id = makeId();
    while (taken.has(id) || byId.has(id)) id = makeId();
    taken.add(id);
    answers.set(note.path, { id, entry: null });
  }
  return answers;
}
