// The search index and the link index of a shown vault, kept current: each
// open of the vault (the first, and every rescan) brings them the texts it
// read, notes gone leave them; and a note saved from this window brings its
// new disk text at once, before the next rescan. `version` changes whenever
// either index did, for the views that show what they hold.
import { trace } from "../diagnostics";
import { LinkIndex } from "../links/linkIndex";
import { SearchIndex } from "../search/searchIndex";
import type { OpenedVault } from "../vault/model/open";
import type { VaultSession } from "../vault/session";
import type { OpenDocument } from "../workspace/documents";
import { Store } from "../window/store";

export class FindingIndexes {
  readonly search = new SearchIndex();
  readonly links = new LinkIndex();
  readonly version = new Store<number>(0);
  private indexedOpen: OpenedVault | null = null;
  private readonly savedBases = new Map<string, string>();

  // Brings in what an open of the vault read.
  opened(opened: OpenedVault): void {
    if (opened === this.indexedOpen) return;
    this.indexedOpen = opened;
    const present = new Set<string>();
    let changed = false;
    const started = performance.now();
    for (const note of opened.notes) {
      if (note.text === null) continue;
      present.add(note.path);
      const held = this.search.note(note.path);
      if (held?.text !== note.text || held.modifiedAt !== note.stat.modifiedAt) changed = true;
      this.search.set({ path: note.path, text: note.text, modifiedAt: note.stat.modifiedAt });
    }
    this.search.prepare();
    const searched = performance.now();
    for (const note of opened.notes) if (note.text !== null) this.links.set(note.path, note.text);
    for (const path of [...this.search.paths()])
      if (!present.has(path)) {
        this.search.remove(path);
        this.links.remove(path);
        changed = true;
      }
    trace("finding.indexed", { notes: present.size, searchMs: searched - started, linksMs: performance.now() - searched });
    if (changed) this.changed();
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
