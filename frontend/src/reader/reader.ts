// The Reader: Markdown files from outside the vault, shown and never
// written. Its files are remembered by their opened-file ids, read again at
// start (one that can no longer be read stays, marked missing, and can be
// replaced by a newly picked file), refreshed when their modification time
// is newer (on the window's focus and on demand), closed, or imported into
// the vault as notes.
import type { OpenedMarkdown } from "../commands";
import { invoke, invokeQuietly } from "../bridge";
import { Store } from "../window/store";
import { readOpenedSources, writeOpenedSources } from "./remembered";

export interface ReaderEntry {
  readonly id: string;
  readonly title: string;
  readonly path: string;
  readonly state: "reading" | "shown" | "missing";
  readonly file: OpenedMarkdown | null; // the text shown (kept while missing)
}

export interface ReaderState {
  readonly entries: readonly ReaderEntry[];
  readonly active: string | null;
  // Counts the times the Reader was asked to come forward.
  readonly forward: number;
}

export const reader = new Store<ReaderState>({ entries: [], active: null, forward: 0 });

const titleOf = (fileName: string) => fileName.replace(/\.[^.]+$/, "") || fileName;

function persist(): void {
  writeOpenedSources(reader.get().entries);
}

function setEntries(change: (entries: readonly ReaderEntry[]) => readonly ReaderEntry[], active?: string | null): void {
  reader.update((state) => {
    const entries = change(state.entries);
    const wanted = active === undefined ? state.active : active;
    const kept = entries.some((e) => e.id === wanted) ? wanted : (entries[0]?.id ?? null);
    return { ...state, entries, active: kept };
  });
}

const shownEntry = (file: OpenedMarkdown): ReaderEntry => ({ id: file.id, title: titleOf(file.fileName), path: file.path, state: "shown", file });

// The remembered files, each read again.
export async function startReader(): Promise<void> {
  const remembered = readOpenedSources();
  setEntries(() => remembered.map((r) => ({ ...r, state: "reading", file: null })));
  await Promise.all(remembered.map((r) => reread(r.id)));
}

// A file handed over or picked: shown (first, if new) and brought forward.
export function showInReader(file: OpenedMarkdown): void {
  setEntries((entries) => {
    const at = entries.findIndex((e) => e.id === file.id);
    return at < 0 ? [...entries, shownEntry(file)] : entries.map((e, i) => (i === at ? shownEntry(file) : e));
  }, file.id);
  persist();
  reader.update((state) => ({ ...state, forward: state.forward + 1 }));
}

export function activate(id: string): void {
  setEntries((entries) => entries, id);
}

async function reread(id: string): Promise<void> {
  let file: OpenedMarkdown | null;
  try {
    file = await invoke("opened_file_read", { id });
  } catch {
    file = null;
  }
  setEntries((entries) =>
    entries.map((e) => {
      if (e.id !== id) return e;
      if (file === null) return { ...e, state: "missing" };
      const newer = e.file === null || e.state !== "shown" || file.modifiedAt > e.file.modifiedAt;
      return newer ? { ...e, state: "shown", file, title: titleOf(file.fileName), path: file.path } : e;
    }),
  );
}

// Every file read again; a newer modification time replaces the text shown.
export async function refreshReader(): Promise<void> {
  await Promise.all(reader.get().entries.map((e) => reread(e.id)));
}

// "Open File…": the picked file in the Reader.
export async function pickReaderFile(): Promise<OpenedMarkdown | null> {
  const file = await invoke("opened_file_pick");
  if (file !== null) showInReader(file);
  return file;
}

export function closeReaderFile(id: string): void {
  invokeQuietly("opened_file_forget", { id });
  setEntries((entries) => entries.filter((e) => e.id !== id));
  persist();
}

// A missing file replaced, in its place, by a newly picked one.
export async function replaceMissing(id: string): Promise<void> {
  const file = await invoke("opened_file_pick");
  if (file === null) return;
  if (file.id !== id) invokeQuietly("opened_file_forget", { id });
  setEntries((entries) => {
    const rest = file.id === id ? entries : entries.filter((e) => e.id !== file.id);
    return rest.map((e) => (e.id === id ? shownEntry(file) : e));
  }, file.id);
  persist();
}

export function activeEntry(state: ReaderState = reader.get()): ReaderEntry | null {
  return state.entries.find((e) => e.id === state.active) ?? null;
}
