// The search index and the link index of a shown vault, kept current: each
// open of the vault (the first, and every rescan) brings them the texts it
// read, notes gone leave them; and a note saved from this window brings its
// new disk text at once, before the next rescan. `version` changes whenever
// either index did, for the views that show what they hold.
//
// An open's texts come in a slice of notes at a time, with the page free
// between slices: ten thousand notes take seconds, which would otherwise hold
// up the first drawing of the workspace and every click and key meanwhile. A
// small vault fits in the first slice and is indexed at once.
import { trace } from "../diagnostics";
import { LinkIndex } from "../links/linkIndex";
import { SearchIndex } from "../search/searchIndex";
import type { OpenedVault } from "../vault/model/open";
import type { VaultSession } from "../vault/session";
import type { OpenDocument } from "../workspace/documents";
import { Store } from "../window/store";

// A slice takes notes until it has taken SLICE_MS, at least SLICE_LEAST
// (so a small vault is indexed at once) and at most SLICE_NOTES of them.
const SLICE_LEAST = 50;
export const SLICE_NOTES = 500;
const SLICE_MS = 10;

interface IndexingJob {
  readonly opened: OpenedVault;
  next: number;
  readonly present: Set<string>;
  changed: boolean;
  searchMs: number;
  linksMs: number;
}

// The next slice soon after the page has handled what waits (input, a frame).
function soon(run: () => void): void {
  setTimeout(run, 0);
}

export class FindingIndexes {
  readonly search = new SearchIndex();
  readonly links = new LinkIndex();
  readonly version = new Store<number>(0);
  private indexedOpen: OpenedVault | null = null;
  private job: IndexingJob | null = null;
  private readonly savedBases = new Map<string, string>();

  // Brings in what an open of the vault read; a later open replaces one
  // still coming in.
  opened(opened: OpenedVault): void {
    if (opened === this.indexedOpen) return;
    this.indexedOpen = opened;
    const replaced = this.job;
    // What the replaced one changed already is told when this one ends.
    this.job = { opened, next: 0, present: new Set(), changed: replaced?.changed ?? false, searchMs: 0, linksMs: 0 };
    if (replaced === null) this.slice();
  }

  // Whether an open's notes are still coming in.
  get indexing(): boolean {
    return this.job !== null;
  }

  private slice(): void {
    const job = this.job;
    if (job === null) return;
    const { notes } = job.opened;
    const started = performance.now();
    const least = job.next + SLICE_LEAST;
    const most = Math.min(notes.length, job.next + SLICE_NOTES);
    while (job.next < most && (job.next < least || performance.now() - started < SLICE_MS)) {
      const note = notes[job.next++];
      if (note.text === null) continue;
      job.present.add(note.path);
      const before = performance.now();
      const held = this.search.note(note.path);
      if (held?.text !== note.text || held.modifiedAt !== note.stat.modifiedAt) job.changed = true;
      this.search.set({ path: note.path, text: note.text, modifiedAt: note.stat.modifiedAt });
      const between = performance.now();
      this.links.set(note.path, note.text);
      job.searchMs += between - before;
      job.linksMs += performance.now() - between;
    }
    if (job.next < notes.length) {
      soon(() => this.slice()); // this job's next slice, or the first of one that replaced it
      return;
    }
    this.finish(job);
  }

  private finish(job: IndexingJob): void {
    const before = performance.now();
    this.search.prepare();
    for (const path of [...this.search.paths()])
      if (!job.present.has(path)) {
        this.search.remove(path);
        this.links.remove(path);
        job.changed = true;
      }
    job.searchMs += performance.now() - before;
    this.job = null;
    trace("finding.indexed", { notes: job.present.size, searchMs: job.searchMs, linksMs: job.linksMs });
    if (job.changed) this.changed();
  }

  // Brings in the disk texts of the open notes that changed (a save, an
  // outside change taken in).
  documents(documents: ReadonlyMap<string, OpenDocument>, now: number): void {
    let any = false;
    for (const [path, doc] of documents) {
      if (doc.deleted || this.savedBases.get(path) === doc.base) continue;
      this.savedBases.set(path, doc.base);
      if (this.search.note(path)?.text === doc.base) continue;
      this.search.set({ path, text: doc.base, modifiedAt: now });
      this.links.set(path, doc.base);
      any = true;
    }
    for (const path of [...this.savedBases.keys()]) if (!documents.has(path)) this.savedBases.delete(path);
    if (any) this.changed();
  }

  private changed(): void {
    this.version.update((v) => v + 1);
  }
}

const bySession = new WeakMap<VaultSession, FindingIndexes>();

// The indexes of the session, made and subscribed on first use; they live as
// long as the session does.
export function findingOf(session: VaultSession): FindingIndexes {
  let indexes = bySession.get(session);
  if (indexes !== undefined) return indexes;
  const made = new FindingIndexes();
  bySession.set(session, made);
  const take = () => {
    const opened = session.shown.get().opened;
    if (opened !== null) made.opened(opened);
  };
  take();
  session.shown.subscribe(take);
  session.documents.store.subscribe(() => made.documents(session.documents.store.get(), Date.now()));
  return made;
}
