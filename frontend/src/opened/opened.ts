// Files handed over by the desktop. Once the window is ready (no vault to
// wait for, or its vault loaded) it asks for the pending opens, and again on
// every "reader:opened": a file that is a note of this window's vault opens
// as that note (its Reader entry forgotten); any other shows in the Reader.
import type { OpenedMarkdown, PendingOpen } from "../commands";
import { invoke, invokeQuietly, listen, type UnlistenFn } from "../bridge";

// What the workspace and the Reader offer; until they exist, the hooks that
// are not set do nothing.
export interface OpenedFileHooks {
  hasNote(path: string): Promise<boolean>;
  openNote(path: string): void;
  showInReader(file: OpenedMarkdown): void;
}

const noHooks: OpenedFileHooks = {
  hasNote: async () => false,
  openNote: () => {},
  showInReader: () => {},
};

let hooks: OpenedFileHooks = noHooks;

export function setOpenedFileHooks(next: Partial<OpenedFileHooks>): () => void {
  const previous = hooks;
  hooks = { ...hooks, ...next };
  return () => {
    hooks = previous;
  };
}

// Shows a file in the Reader (brought there from elsewhere in the window).
export function showReaderFile(file: OpenedMarkdown): void {
  hooks.showInReader(file);
}

async function takePending(vault: string | null): Promise<void> {
  let pending: readonly PendingOpen[];
  try {
    pending = await invoke("opened_pending");
  } catch {
    pending = [];
  }
  for (const open of pending) {
    const location = vault === null ? undefined : open.vaults.find((place) => place.vaultId === vault);
    if (location !== undefined && (await hooks.hasNote(location.relativePath))) {
      invokeQuietly("opened_file_forget", { id: open.reader.id });
      hooks.openNote(location.relativePath);
    } else {
      hooks.showInReader(open.reader);
    }
  }
}

// Call once the window is ready; returns the end of the subscription.
export async function receiveOpenedFiles(vault: string | null): Promise<UnlistenFn> {
  let chain = takePending(vault);
  const unlisten = await listen<unknown>("reader:opened", () => {
    chain = chain.then(() => takePending(vault));
  });
  await chain;
  return unlisten;
}

// A remembered Reader file read again at start: its text, or missing.
export type RememberedFile = { readonly id: string; readonly file: OpenedMarkdown | null };

export async function rereadRemembered(ids: readonly string[]): Promise<RememberedFile[]> {
  return Promise.all(
    ids.map(async (id) => {
      try {
        return { id, file: await invoke("opened_file_read", { id }) };
      } catch {
        return { id, file: null };
      }
    }),
  );
}
