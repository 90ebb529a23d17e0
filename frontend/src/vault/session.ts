// A vault shown in this window: its files, what its last open found, the note
// write queue and attachment queue, the flush handler over them, and the
// watch of outside changes, after which the open runs again (reading only
// what changed since the last one). An open shows the vault before it writes
// the metadata entries it changed.
import type { VaultHandle } from "../commands";
import { errorText } from "../bridge";
import { trace } from "../diagnostics";
import { setFlushHandler } from "../window/flush";
import { Store } from "../window/store";
import { noteFlushHandler } from "./flushNotes";
import type { FsApi } from "./model/fsApi";
import type { VaultManifest } from "./model/manifest";
import { type OpenedVault, readVault, writeEntries } from "./model/open";
import type { VaultScan } from "./model/scan";
import type { TrashRecord } from "./model/records";
import { listTrash } from "./model/trash";
import { type VaultWatch, watchVault } from "./watch";
import { NoteWriteQueue, SerialQueue } from "./writeQueue";
import { OpenDocuments } from "../workspace/documents";

// What the first open's scan found, shown while it reads the notes.
export interface VaultListing {
  readonly manifest: VaultManifest;
  readonly scan: VaultScan;
}

export interface ShownVault {
  readonly opened: OpenedVault | null; // null until the first open has finished
  readonly listing: VaultListing | null; // the first open's scan, once it is done
  readonly openedAt: number; // when that open started (page time)
  readonly trash: readonly TrashRecord[]; // the vault's own trash, newest first
  readonly problem: string | null; // why the last open failed
}

export interface VaultSession {
  readonly vault: VaultHandle;
  readonly fs: FsApi;
  readonly shown: Store<ShownVault>;
  readonly notes: NoteWriteQueue;
  readonly documents: OpenDocuments;
  // Attachment writes and imports of this vault, one after another.
  readonly attachments: SerialQueue;
  // The first open (settles whatever its outcome).
  readonly firstOpen: Promise<void>;
  // Runs a change of the vault's files with no open running meanwhile (an
  // open that read the files before the change could write stale entries
  // back); an open asked for meanwhile runs after it.
  exclusive<T>(change: () => Promise<T>): Promise<T>;
  // Opens the whole vault again, every file read anew (at most one open
  // runs; a request meanwhile runs once after it).
  reload(): Promise<void>;
  // Opens the vault again reading only the files changed since the last
  // open, and those at or under `changed` (paths another program changed).
  refresh(changed?: readonly string[]): Promise<void>;
  close(): Promise<void>;
}

const wait = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

export async function openVaultSession(vault: VaultHandle, fs: FsApi, legacy: boolean): Promise<VaultSession> {
  const shown = new Store<ShownVault>({ opened: null, listing: null, openedAt: 0, trash: [], problem: null });
  const idOf = (path: string) => shown.get().opened?.notes.find((note) => note.path === path)?.id ?? null;
  const documents = new OpenDocuments({ fs, idOf });
  const notes = new NoteWriteQueue((path, text) => documents.write(path, text));
  documents.queue = notes;
  const attachments = new SerialQueue();
  const removeFlush = setFlushHandler(
    noteFlushHandler({
      queue: notes,
      editorFlushes: () => documents.flushPending(),
      editedNotes: () => documents.edited(),
      wait,
    }),
  );

  let running: Promise<void> | null = null;
  let again = false;
  // What the next open reads: everything, or what changed and these paths.
  let whole = false;
  let named = new Set<string>();
  let changing: Promise<void> = Promise.resolve();
  const exclusive = async <T,>(change: () => Promise<T>): Promise<T> => {
    while (running !== null) await running;
    const result = changing.then(change);
    changing = result.then(
      () => {},
      () => {},
    );
    return result;
  };
  const openOnce = async (everything: boolean, changed: ReadonlySet<string>) => {
    const started = performance.now();
    const steps: Record<string, number> = {};
    let stepStarted = started;
    const mark = (step: string) => {
      const now = performance.now();
      steps[`${step}Ms`] = Math.round(now - stepStarted);
      stepStarted = now;
    };
    try {
      // The first open shows its scan at once, before the notes are read.
      const scanned =
        shown.get().opened === null
          ? (manifest: VaultManifest, scan: VaultScan) => shown.update((state) => (state.opened === null ? { ...state, listing: { manifest, scan } } : state))
          : undefined;
      const { opened, writes } = await readVault(fs, legacy, { mark, previous: everything ? null : shown.get().opened, changed, scanned });
      const trash = await listTrash(fs);
      mark("trash");
      shown.set({ opened, listing: { manifest: opened.manifest, scan: opened.scan }, openedAt: started, trash, problem: null });
      mark("shown");
      const texts = new Map(opened.notes.map((note) => [note.path, note.text ?? undefined]));
      documents.rescanned((path) => (texts.has(path) ? texts.get(path) : null), started);
      mark("documents");
      trace("vault.loaded", { notes: opened.notes.length, writes: opened.metadataWrites, ms: performance.now() - started, ...steps });
      // The entries are written back with the vault already shown; a change
      // of its files waits for them (the open is still running).
      await writeEntries(fs, writes);
      trace("vault.written", { writes: writes.length, ms: performance.now() - started });
    } catch (error) {
      shown.update((state) => ({ ...state, problem: errorText(error) }));
      trace("vault.loadFailed", { error: errorText(error) });
    }
  };
  const request = (everything: boolean, changed: readonly string[]): Promise<void> => {
    whole ||= everything;
    for (const path of changed) named.add(path);
    if (running !== null) {
      again = true;
      return running;
    }
    running = (async () => {
      do {
        again = false;
        await changing;
        const [everythingNow, changedNow] = [whole, named];
        whole = false;
        named = new Set();
        await openOnce(everythingNow, changedNow);
      } while (again);
      running = null;
    })();
    return running;
  };
  const reload = () => request(true, []);
  const refresh = (changed: readonly string[] = []) => request(false, changed);

  const watch: VaultWatch = await watchVault(vault.id, (paths) => {
    trace("vault.rescan", { vault: vault.id, paths: paths.length });
    void refresh(paths);
  });
  const firstOpen = reload();
  return {
    firstOpen,
    vault,
    fs,
    shown,
    notes,
    documents,
    exclusive,
    attachments,
    reload,
    refresh,
    async close() {
      await Promise.allSettled(documents.flushPending());
      await notes.settle(5000, wait);
      removeFlush();
      await watch.stop();
    },
  };
}
