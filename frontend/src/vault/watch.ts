// Outside changes of the shown vault: subscribe to "vault:changed" first, then
// start the native watch (so no change falls between the two); events of
// other vaults are ignored, and a burst of events causes one rescan 300 ms
// after the last, told every path the burst's events named. If the watch cannot start, the window goes on without
// outside-change reports.
import { invoke, invokeQuietly, listen } from "../bridge";

export const RESCAN_QUIET_MS = 300;

export interface VaultChanged {
  readonly vault: string;
  readonly paths: readonly string[];
}

export interface WatchTimers {
  setTimeout(run: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

const windowTimers: WatchTimers = {
  setTimeout: (run, ms) => setTimeout(run, ms),
  clearTimeout: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
};

export interface VaultWatch {
  readonly active: boolean; // false when the native watch could not start
  stop(): Promise<void>;
}

export async function watchVault(
  vault: string,
  rescan: (paths: readonly string[]) => void,
  timers: WatchTimers = windowTimers,
): Promise<VaultWatch> {
  let pending: unknown = null;
  let paths = new Set<string>();
  const unlisten = await listen<VaultChanged>("vault:changed", ({ payload }) => {
    if (payload?.vault !== vault) return;
    if (pending !== null) timers.clearTimeout(pending);
    for (const path of Array.isArray(payload.paths) ? payload.paths : []) if (typeof path === "string") paths.add(path);
    pending = timers.setTimeout(() => {
      pending = null;
      const named = [...paths];
      paths = new Set();
      rescan(named);
    }, RESCAN_QUIET_MS);
  });
  const clear = () => {
    if (pending !== null) timers.clearTimeout(pending);
    pending = null;
    paths = new Set();
  };
  try {
    await invoke("watch_vault", { vault });
  } catch {
    clear();
    await unlisten().catch(() => {});
    return { active: false, stop: async () => {} };
  }
  return {
    active: true,
    async stop() {
      clear();
      await unlisten().catch(() => {});
      invokeQuietly("unwatch_vault", { vault });
    },
  };
}
