// Which notes the publishing dialog offers: drafts only when drafts are
// included; locked notes only when those are (no note is locked in this
// version, the flag is kept but never set). Sorted by title, numbers in
// titles by their value.
import type { FrontMatter } from "../../vault/model/frontMatter";

export function isDraft(frontMatter: FrontMatter): boolean {
  const draft = frontMatter.draft?.trim().toLowerCase();
  return draft === "true" || draft === "yes" || draft === "1" || frontMatter.status?.trim().toLowerCase() === "draft";
}

export interface Candidate {
  readonly title: string;
  readonly frontMatter: FrontMatter;
  readonly locked: boolean;
}

export interface Eligibility {
  readonly includeDrafts: boolean;
  readonly includeLocked: boolean;
}

export function eligibleNotes<T extends Candidate>(notes: readonly T[], options: Eligibility, collator: Intl.Collator): T[] {
  return notes
    .filter((note) => (options.includeDrafts || !isDraft(note.frontMatter)) && (options.includeLocked || !note.locked))
    .sort((a, b) => collator.compare(a.title, b.title));
}

// The public URL as typed: empty (none), or an http(s) URL with a host.
export function publicUrlProblem(text: string): boolean {
  const typed = text.trim();
  if (typed === "") return false;
  try {
    const url = new URL(typed);
    return !(url.protocol === "http:" || url.protocol === "https:") || url.hostname === "";
  } catch {
    return true;
  }
}
