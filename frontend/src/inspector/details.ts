// The inspector's details of a note: where it is, when it was made (and how
// that time was learnt), when it last changed, how many words its body has,
// its id, and whether it is a favourite or pinned.
import type { CreationSource } from "../vault/model/metadata";
import type { VaultNote } from "../vault/model/open";

export interface NoteDetails {
  readonly path: string;
  readonly id: string;
  readonly createdAt: number; // 0 when unknown
  readonly createdFrom: CreationSource | null;
  readonly modifiedAt: number;
  readonly words: number;
  readonly favourite: boolean;
  readonly pinned: boolean;
}

const FRONT_MATTER = /^---\r?\n[\s\S]*?\r?\n---(?:\r?\n|$)/;

const DENSE = /[\p{scx=Han}\p{scx=Hiragana}\p{scx=Katakana}\p{scx=Thai}\p{scx=Lao}\p{scx=Khmer}\p{scx=Myanmar}]/gu;
const WORDLIKE = /[\p{L}\p{N}]/u;

// The words of a note's body (its front matter left out): the pieces between
// blanks that hold a letter or digit ("it's", "e-mail" and "3.14" are one
// each, a list's "-" none); in scripts written without spaces each character
// counts as one.
export function wordCount(text: string): number {
  let count = 0;
  for (const piece of text.replace(FRONT_MATTER, "").split(/\s+/u)) {
    const dense = piece.match(DENSE)?.length ?? 0;
    count += dense + (WORDLIKE.test(dense > 0 ? piece.replace(DENSE, " ") : piece) ? 1 : 0);
  }
  return count;
}

export function noteDetails(note: VaultNote, text: string): NoteDetails {
  return {
    path: note.path,
    id: note.id,
    createdAt: note.metadata?.createdAt ?? 0,
    createdFrom: note.metadata?.createdAtSource ?? null,
    modifiedAt: note.stat.modifiedAt,
    words: wordCount(text),
    favourite: note.metadata?.favorite === true,
    pinned: note.metadata?.pinned === true,
  };
}
