// The start of a window, before anything is drawn: the host mark, the
// language, the flush subscription, the error reports and the trace switch;
// then the vault lookup behind the splash, with the home folder, the
// application version and the host information asked for meanwhile.
import type { VaultHandle } from "../commands";
import { inDesktopShell, invoke, invokeQuietly, windowLabel } from "../bridge";
import { startDiagnostics, trace } from "../diagnostics";
import { chooseLanguage, startTexts } from "../i18n";
import { receiveOpenedFiles } from "../opened/opened";
import { type VaultSession, openVaultSession } from "../vault/session";
import { listenForFlushRequests } from "./exitGuard";
import { knownVaultIds, lastVaultId, rememberOpened } from "./remembered";
import { resolveVaults } from "./resolve";
import { Store } from "./store";

export interface WindowState {
  readonly phase: "splash" | "start" | "vault";
  readonly label: string;
  readonly vault: VaultHandle | null;
  readonly known: readonly VaultHandle[];
  readonly home: string | null;
  readonly version: string | null;
  readonly osVersion: string | null;
  readonly problem: string | null; // the page runs outside the desktop shell
}

export const windowState = new Store<WindowState>({
  phase: "splash",
  label: "",
  vault: null,
  known: [],
  home: null,
  version: null,
  osVersion: null,
  problem: null,
});

function localStorageOrNull(): Storage | null {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

let session: VaultSession | null = null;
let readyForFiles = false;

async function windowReady(vault: string | null): Promise<void> {
  if (readyForFiles) return;
  readyForFiles = true;
  await receiveOpenedFiles(vault);
}

// Shows `vault` in this window and remembers it.
export async function showVault(vault: VaultHandle, fromQuery: boolean): Promise<void> {
  const storage = localStorageOrNull();
  rememberOpened(storage, vault.id, fromQuery);
  if (session !== null) await session.close();
  session = await openVaultSession(vault);
  windowState.update((state) => ({
    ...state,
    phase: "vault",
    vault,
    known: [vault, ...state.known.filter((known) => known.id !== vault.id)],
  }));
  trace("vault.opened", { fromQuery });
  await windowReady(vault.id);
}

export async function startWindow(): Promise<void> {
  document.documentElement.dataset.host = "desktop";
  const storage = localStorageOrNull();
  const language = chooseLanguage(storage);
  document.documentElement.lang = language;
  startTexts(language);
  if (!inDesktopShell()) {
    windowState.update((state) => ({ ...state, phase: "start", problem: "Not running inside the desktop application." }));
    return;
  }
  const label = windowLabel();
  windowState.update((state) => ({ ...state, label }));
  // Everything up to the first await runs before the first render, so the
  // diagnostics see the splash being drawn.
  const flushSubscription = listenForFlushRequests(label).catch(() => {});
  startDiagnostics({
    window,
    storage,
    log: (lines) => invokeQuietly("debug_log", { lines }),
  });
  trace("window.start", { epoch: Date.now(), label });
  await flushSubscription;

  invoke("plugin:path|resolve_directory", { directory: "home" }).then(
    (home) => windowState.update((state) => ({ ...state, home })),
    () => {},
  );
  invoke("plugin:app|version").then(
    (version) => windowState.update((state) => ({ ...state, version })),
    () => {},
  );
  const asked = performance.now();
  invoke("host_info").then(
    (info) => {
      trace("bridge.roundtrip", { command: "host_info", ms: performance.now() - asked });
      windowState.update((state) => ({ ...state, osVersion: info.osVersion }));
    },
    () => {},
  );

  const queried = new URLSearchParams(location.search).get("vault");
  const candidate = queried || lastVaultId(storage);
  await resolveVaults(candidate, knownVaultIds(storage), (id) => invoke("vault_resolve", { id }), {
    onCandidate(vault) {
      trace("start.candidate", { found: vault !== null });
      if (vault !== null) void showVault(vault, !!queried);
      else {
        windowState.update((state) => ({ ...state, phase: "start" }));
        void windowReady(null);
      }
    },
    onKnown(vaults) {
      windowState.update((state) => {
        const shown = state.vault;
        const known = shown && !vaults.some((v) => v.id === shown.id) ? [shown, ...vaults] : vaults;
        return { ...state, known };
      });
    },
  });
}
