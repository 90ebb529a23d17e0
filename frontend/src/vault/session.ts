// A vault shown in this window: its note write queue and attachment queue,
// the flush handler over them, and the watch of outside changes (whose
// rescan is the vault view's to set).
import type { VaultHandle } from "../commands";
import { bytesToBase64, invoke } from "../bridge";
import { trace } from "../diagnostics";
import { setFlushHandler } from "../window/flush";
import { noteFlushHandler } from "./flushNotes";
import { type VaultWatch, watchVault } from "./watch";
import { NoteWriteQueue, SerialQueue } from "./writeQueue";

export interface VaultSession {
  readonly vault: VaultHandle;
  readonly notes: NoteWriteQueue;
  writeAttachment(path: string, bytes: Uint8Array): Promise<void>;
  // Set by the vault view: reload the whole vault after outside changes.
  setRescan(rescan: () => void): void;
  close(): Promise<void>;
}

const wait = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

export async function openVaultSession(vault: VaultHandle): Promise<VaultSession> {
  const notes = new NoteWriteQueue(async (path, text) => {
    await invoke("fs_write_text", { vault: vault.id, path, contents: text });
  });
  const attachments = new SerialQueue();
  const removeFlush = setFlushHandler(
    noteFlushHandler({ queue: notes, editorFlushes: () => [], editedNotes: () => [], wait }),
  );
  let rescan = () => {};
  const watch: VaultWatch = await watchVault(vault.id, () => {
    trace("vault.rescan", { vault: vault.id });
    rescan();
  });
  return {
    vault,
    notes,
    writeAttachment: (path, bytes) =>
      attachments.run(async () => {
        await invoke("fs_write_binary", { vault: vault.id, path, contents: bytesToBase64(bytes) });
      }),
    setRescan(next) {
      rescan = next;
    },
    async close() {
      removeFlush();
      await watch.stop();
    },
  };
}
