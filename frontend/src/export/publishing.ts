// "Publish a Website…": the notes of the vault it can publish, and whether
// its dialog is open.
import { readFrontMatter } from "../vault/model/frontMatter";
import { baseName } from "../vault/model/layout";
import { wordCount } from "../inspector/details";
import { Store } from "../window/store";
import { noteTitle } from "../workspace/noteOrder";
import type { Workspace } from "../workspace/workspace";
import type { Candidate } from "./site/eligibility";
import type { SiteNote } from "./site/buildSite";

export type PublishCandidate = SiteNote & Candidate;

export const publishDialog = new Store<boolean>(false);

export const openPublishDialog = () => publishDialog.set(true);
export const closePublishDialog = () => publishDialog.set(false);

// Every readable note, with the text its editor holds if it is open.
export function publishCandidates(workspace: Workspace): PublishCandidate[] {
  const opened = workspace.session.shown.get().opened;
  if (opened === null) return [];
  return opened.notes.flatMap((note) => {
    const text = workspace.session.documents.get(note.path)?.content.toString() ?? note.text;
    if (text === null) return [];
    return [
      {
        id: note.id,
        title: noteTitle(note.path),
        fileName: baseName(note.path),
        text,
        modifiedAt: note.stat.modifiedAt,
        words: wordCount(text),
        frontMatter: readFrontMatter(text),
        locked: note.metadata?.locked === true,
      },
    ];
  });
}
