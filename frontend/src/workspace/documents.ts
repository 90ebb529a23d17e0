// The notes open in this window: each one's text as the editors hold it, the
// disk text the window last knew (its base), and whether it is saved. An edit
// schedules a save after a short pause; saves go through the per-note write
// queue. A save never writes over what another program wrote: it reads the
// file first, and when the file is no longer the base the window's text goes
// into a conflict copy instead and the note takes the disk text.
import { errorText } from "../bridge/errors";
import { trace } from "../diagnostics";
import { Store } from "../window/store";
import type { EditedNote } from "../vault/flushNotes";
import { titleOfPath } from "../vault/flushNotes";
import { FsError, type FsApi } from "../vault/model/fsApi";
import { isAtOrUnder } from "../vault/model/layout";
import { createConflictCopy } from "../vault/model/conflictCopy";
import { saveNote } from "../vault/model/notes";
import type { NoteWriteQueue } from "../vault/writeQueue";
import { outsideChange } from "./outsideChange";

export const AUTOSAVE_DELAY_MS = 800;

// A text as the editor keeps it (its own immutable document, or a string).
export interface DocText {
  toString(): string;
}

export type SaveStatus = "saved" | "unsaved" | "saving" | "failed";

export interface OpenDocument {
  readonly path: string;
  readonly content: DocText;
  readonly base: string;
  readonly unsaved: boolean;
  readonly status: SaveStatus;
  readonly error: string | null;
  readonly deleted: boolean;
  readonly savedByHand: boolean;
}

export class NoteDeletedError extends Error {
  override readonly name = "NoteDeletedError";
}

export interface DocumentHost {
  readonly fs: FsApi;
  idOf(path: string): string | null;
  now?(): number;
}

// What the workspace hears of the documents.
export interface DocumentEvents {
  // A conflict copy was made: of which note, and where.
  conflictCopied(notePath: string, copyPath: string): void;
  // An outside deletion closed a note without unsaved edits.
  closedOutside(path: string): void;
  // Whether some tab shows the note.
  isShown(path: string): boolean;
}

interface Pending {
  timer: ReturnType<typeof setTimeout>;
}

export class OpenDocuments {
  readonly store = new Store<ReadonlyMap<string, OpenDocument>>(new Map());
  private readonly pending = new Map<string, Pending>();
  // When each note was last opened or written (page time): a rescan that
  // began before that knows nothing newer about it.
  private readonly touchedAt = new Map<string, number>();
  private readonly resurrect = new Set<string>();
  queue: NoteWriteQueue | null = null;
  events: DocumentEvents = { conflictCopied: () => {}, closedOutside: () => {}, isShown: () => false };

  constructor(private readonly host: DocumentHost) {}

  get(path: string): OpenDocument | undefined {
    return this.store.get().get(path);
  }

  private put(path: string, change: (doc: OpenDocument) => OpenDocument | null): void {
    const current = this.get(path);
    if (current === undefined) return;
    const next = new Map(this.store.get());
    const changed = change(current);
    if (changed === null) next.delete(path);
    else next.set(path, changed);
    this.store.set(next);
  }

  // A note opened in some tab, with its disk text.
  open(path: string, text: string): void {
    if (this.get(path) !== undefined) return;
    this.touchedAt.set(path, performance.now());
    const next = new Map(this.store.get());
    next.set(path, { path, content: text, base: text, unsaved: false, status: "saved", error: null, deleted: false, savedByHand: false });
    this.store.set(next);
  }

  // A note no tab shows any more; unsaved edits are written first (the
  // document stays until then, so the write keeps its conflict check).
  close(path: string): void {
    this.cancelPending(path);
    const doc = this.get(path);
    if (doc !== undefined && doc.unsaved && !doc.deleted) void this.save(path).finally(() => this.forget(path));
    else this.put(path, () => null);
  }

  private forget(path: string): void {
    const doc = this.get(path);
    if (doc !== undefined && !doc.unsaved && !this.events.isShown(path)) this.put(path, () => null);
  }

  edit(path: string, content: DocText): void {
    this.put(path, (doc) => ({ ...doc, content, unsaved: true, status: doc.status === "failed" ? "failed" : "unsaved", savedByHand: false }));
    const pending = this.pending.get(path);
    if (pending !== undefined) clearTimeout(pending.timer);
    this.pending.set(path, { timer: setTimeout(() => this.fire(path), AUTOSAVE_DELAY_MS) });
  }

  private fire(path: string): Promise<void> {
    this.pending.delete(path);
    const doc = this.get(path);
    if (doc === undefined || doc.deleted) return Promise.resolve();
    return this.save(path);
  }

  // Queues the note's current text; settles when that write has.
  private save(path: string): Promise<void> {
    const doc = this.get(path);
    if (doc === undefined || this.queue === null) return Promise.resolve();
    const content = doc.content;
    const text = content.toString();
    // Edits that come back to the text on disk write nothing.
    if (text === doc.base && !doc.deleted) {
      this.put(path, (d) => (d.content === content ? { ...d, unsaved: false, status: "saved", error: null } : d));
      return Promise.resolve();
    }
    this.put(path, (d) => ({ ...d, status: "saving" }));
    return this.queue.enqueue(path, text).then(
      () => this.put(path, (d) => (d.content === content ? { ...d, unsaved: false, status: "saved", error: null } : d)),
      (error: unknown) =>
        this.put(path, (d) => ({ ...d, status: "failed", error: error instanceof NoteDeletedError ? null : errorText(error) })),
    );
  }

  // The write queue's writer: reads the file first; a file another program
  // changed is kept and the window's text goes into a conflict copy.
  async write(path: string, text: string): Promise<void> {
    const doc = this.get(path);
    this.touchedAt.set(path, performance.now());
    let disk: string | null;
    try {
      disk = await this.host.fs.readText(path);
    } catch (error) {
      if (!(error instanceof FsError && error.kind === "notFound")) throw error;
      disk = null;
    }
    if (disk === null && !this.resurrect.has(path)) {
      this.put(path, (d) => ({ ...d, deleted: true }));
      throw new NoteDeletedError(path);
    }
    if (doc !== undefined && disk !== null && disk !== doc.base && disk !== text) {
      await this.conflict(path, disk, text);
      return;
    }
    await saveNote(this.host.fs, path, text, this.host.idOf(path));
    this.resurrect.delete(path);
    this.touchedAt.set(path, performance.now());
    this.put(path, (d) => ({ ...d, base: text, deleted: false }));
  }

  private async conflict(path: string, disk: string, mine: string): Promise<void> {
    const copy = await createConflictCopy(this.host.fs, path, mine, this.host.now?.() ?? Date.now());
    trace("note.conflictCopy", { path, copy });
    this.open(copy, mine);
    this.put(path, (d) => ({ ...d, content: disk, base: disk, unsaved: false, status: "saved", error: null, deleted: false }));
    this.events.conflictCopied(path, copy);
  }

  // After a rescan that started at `startedAt`: each open note against the
  // disk text it found (null: gone). A note opened or written since the
  // rescan began may hold a text older or newer than the one it found: its
  // file is read again for it, as no later rescan may come.
  rescanned(disk: (path: string) => string | null | undefined, startedAt: number, readAgain = true): void {
    for (const doc of [...this.store.get().values()]) {
      if (this.queue?.isQueued(doc.path)) continue;
      if ((this.touchedAt.get(doc.path) ?? -Infinity) >= startedAt) {
        if (readAgain) void this.readAgain(doc.path);
        continue;
      }
      const text = disk(doc.path);
      if (text === undefined) continue; // unreadable this time
      const decision = outsideChange({ base: doc.base, unsaved: doc.unsaved, deleted: doc.deleted, text: () => doc.content.toString() }, text);
      if (decision.kind !== "none") trace("note.outsideChange", { path: doc.path, decision: decision.kind });
      switch (decision.kind) {
        case "none":
          break;
        case "adopt":
          this.put(doc.path, (d) => ({ ...d, base: text as string, deleted: false }));
          break;
        case "showDisk":
          this.put(doc.path, (d) => ({ ...d, content: text as string, base: text as string, deleted: false }));
          break;
        case "conflictCopy":
          this.cancelPending(doc.path);
          void this.conflict(doc.path, text as string, doc.content.toString()).catch((error: unknown) =>
            this.put(doc.path, (d) => ({ ...d, status: "failed", error: errorText(error) })),
          );
          break;
        case "markDeleted":
          this.cancelPending(doc.path);
          this.put(doc.path, (d) => ({ ...d, deleted: true }));
          break;
        case "close":
          this.cancelPending(doc.path);
          this.put(doc.path, () => null);
          this.events.closedOutside(doc.path);
          break;
      }
    }
  }

  // A note against its file read now, unless it is written meanwhile.
  private async readAgain(path: string): Promise<void> {
    const touched = this.touchedAt.get(path);
    let text: string | null;
    try {
      text = await this.host.fs.readText(path);
    } catch (error) {
      if (!(error instanceof FsError && error.kind === "notFound")) return;
      text = null;
    }
    if (this.touchedAt.get(path) !== touched) return;
    this.rescanned((p) => (p === path ? text : undefined), Infinity, false);
  }

  private cancelPending(path: string): void {
    const pending = this.pending.get(path);
    if (pending !== undefined) clearTimeout(pending.timer);
    this.pending.delete(path);
  }

  // The editors' pending saves, started now.
  flushPending(): Promise<void>[] {
    return [...this.pending.keys()].map((path) => this.fire(path));
  }

  // Notes whose text differs from what was last written (the deleted ones
  // too: they are the flush's to report).
  edited(): EditedNote[] {
    return [...this.store.get().values()]
      .filter((doc) => doc.unsaved)
      .map((doc) => ({ path: doc.path, title: titleOfPath(doc.path), text: doc.content.toString() }));
  }

  // Save: every pending and unsaved note written now (a note deleted outside
  // is written back), then each open note is marked saved by hand.
  async saveAll(): Promise<void> {
    for (const doc of this.store.get().values()) if (doc.deleted && doc.unsaved) this.resurrect.add(doc.path);
    this.flushPending();
    const writes = [...this.store.get().values()]
      .filter((doc) => doc.unsaved && !(this.queue?.isQueued(doc.path) ?? false))
      .map((doc) => this.save(doc.path));
    await Promise.allSettled(writes);
    if (this.queue !== null) await this.queue.settle(Number.POSITIVE_INFINITY, () => new Promise(() => {}));
    for (const doc of this.store.get().values())
      if (!doc.unsaved && doc.status === "saved") this.put(doc.path, (d) => ({ ...d, savedByHand: true }));
  }

  // A rename or move inside the app: the open notes at or under `from` follow.
  renamed(from: string, to: string): void {
    const next = new Map<string, OpenDocument>();
    for (const [path, doc] of this.store.get()) {
      const moved = isAtOrUnder(path, from) ? to + path.slice(from.length) : path;
      next.set(moved, { ...doc, path: moved });
      if (moved !== path) {
        const pending = this.pending.get(path);
        if (pending !== undefined) {
          clearTimeout(pending.timer);
          this.pending.delete(path);
          this.pending.set(moved, { timer: setTimeout(() => this.fire(moved), AUTOSAVE_DELAY_MS) });
        }
      }
    }
    this.store.set(next);
  }
}
