// The vault workspace's flush: every editor hands over what it holds, every
// edited note without a queued write gets one, and the queue is waited for,
// at most 5 s; what is then still being written, or failed, is reported by
// note title.
import { errorText } from "../bridge/errors";
import { t } from "../i18n";
import type { FlushFailure, FlushHandler } from "../window/flush";
import { baseName } from "./model/layout";
import type { NoteWriteQueue } from "./writeQueue";

export const FLUSH_DEADLINE_MS = 5000;

export interface EditedNote {
  readonly path: string;
  readonly title: string;
  readonly text: string;
}

export interface NoteFlushSources {
  readonly queue: NoteWriteQueue;
  // The editors' own pending flushes (a debounce that has not fired yet).
  editorFlushes(): readonly Promise<void>[];
  // The notes whose text differs from what was last written.
  editedNotes(): readonly EditedNote[];
  wait(ms: number): Promise<void>;
}

export function titleOfPath(path: string): string {
  const name = baseName(path);
  return name.toLowerCase().endsWith(".md") ? name.slice(0, -3) : name;
}

export function noteFlushHandler(sources: NoteFlushSources): FlushHandler {
  return async (): Promise<readonly FlushFailure[]> => {
    await Promise.allSettled(sources.editorFlushes());
    const titles = new Map<string, string>();
    for (const note of sources.editedNotes()) {
      titles.set(note.path, note.title);
      if (!sources.queue.isQueued(note.path)) sources.queue.enqueue(note.path, note.text).catch(() => {});
    }
    const failures = await sources.queue.settle(FLUSH_DEADLINE_MS, sources.wait);
    return failures.map((failure) => ({
      title: titles.get(failure.path) ?? titleOfPath(failure.path),
      text:
        failure.reason === "stillRunning"
          ? t("pendingWrites.stillWriting", { seconds: FLUSH_DEADLINE_MS / 1000 })
          : errorText(failure.error),
    }));
  };
}
