// The start of a window, before anything is drawn: the host mark, the
// language, the flush subscription, the error reports and the trace switch;
// then the vault lookup behind the splash, with the home folder, the
// application version and the host information asked for meanwhile.
import type { VaultHandle } from "../commands";
import { errorText, inDesktopShell, invoke, invokeQuietly, windowLabel } from "../bridge";
import { startDiagnostics, trace } from "../diagnostics";
import { startTexts, t, textLanguage } from "../i18n";
import { startAppearance } from "../settings";
import { receiveOpenedFiles, setOpenedFileHooks } from "../opened/opened";
import { showInReader, startReader } from "../reader/reader";
import { bridgeFs } from "../vault/model/bridgeFs";
import { type OpenDecision, decideOpen } from "../vault/opening";
import { type VaultSession, openVaultSession } from "../vault/session";
import { Workspace } from "../workspace/workspace";
import { listenForFlushRequests } from "./exitGuard";
import { knownVaultIds, lastVaultId, rememberOpened } from "./remembered";
import { lookUpNames } from "./picker";
import { resolveVaults } from "./resolve";
import { Store } from "./store";
import { localStorageOrNull } from "./storage";

export interface WindowState {
  readonly phase: "splash" | "start" | "vault";
  readonly label: string;
  readonly vault: VaultHandle | null;
  readonly known: readonly VaultHandle[];
  readonly home: string | null;
  readonly version: string | null;
  readonly osVersion: string | null;
  readonly problem: string | null; // the page runs outside the desktop shell
  // A sentence about the last vault asked for (why it did not open), and the
  // plain folder it offers to make a vault, if any.
  readonly notice: {
    readonly text: string;
    readonly about: VaultHandle | null; // the folder it is about
    readonly adopt: boolean; // whether it offers to make that folder a vault
  } | null;
  // Vault names as their manifests give them, by vault id.
  readonly names: Readonly<Record<string, string>>;
}

export { localStorageOrNull };

export const windowState = new Store<WindowState>({
  phase: "splash",
  label: "",
  vault: null,
  known: [],
  home: null,
  version: null,
  osVersion: null,
  problem: null,
  notice: null,
  names: {},
});

let readyForFiles = false;

async function windowReady(vault: string | null): Promise<void> {
  if (readyForFiles) return;
  readyForFiles = true;
  await receiveOpenedFiles(vault);
}

let session: VaultSession | null = null;
let workspace: Workspace | null = null;
let removeOpenedHooks: () => void = () => {};

export function shownSession(): VaultSession | null {
  return session;
}

export function shownWorkspace(): Workspace | null {
  return workspace;
}

// The workspace of a newly shown vault; desktop opens of its notes go to it.
function startWorkspace(next: VaultSession): void {
  removeOpenedHooks();
  const shown = new Workspace(next);
  workspace = shown;
  removeOpenedHooks = setOpenedFileHooks({
    async hasNote(path) {
      await next.firstOpen;
      return next.shown.get().opened?.notes.some((note) => note.path === path) ?? false;
    },
    openNote: (path) => shown.openFromDesktop(path),
  });
}

// Shows `vault` in this window and remembers it, when it opens; otherwise
// the start screen says why (and offers to make a plain folder a vault).
export async function showVault(vault: VaultHandle, fromQuery: boolean): Promise<boolean> {
  const fs = bridgeFs(vault.id);
  let decision: OpenDecision;
  try {
    decision = await decideOpen(fs);
  } catch (error) {
    decision = { kind: "refuse", text: t("vault.openFailed", { reason: errorText(error) }) };
  }
  trace("vault.decision", { kind: decision.kind });
  if (decision.kind !== "open") {
    windowState.update((state) => ({
      ...state,
      phase: "start",
      notice: { text: decision.text, about: vault, adopt: decision.kind === "offer" },
    }));
    await windowReady(null);
    return false;
  }
  const storage = localStorageOrNull();
  rememberOpened(storage, vault.id, fromQuery);
  if (session !== null) await session.close();
  session = await openVaultSession(vault, fs, decision.legacy);
  startWorkspace(session);
  windowState.update((state) => ({
    ...state,
    phase: "vault",
    vault,
    notice: null,
    known: [vault, ...state.known.filter((known) => known.id !== vault.id)],
  }));
  trace("vault.opened", { fromQuery, legacy: decision.legacy });
  await windowReady(vault.id);
  return true;
}

// Back to the start screen from a shown vault.
export async function leaveVault(): Promise<void> {
  const leaving = session;
  session = null;
  workspace = null;
  removeOpenedHooks();
  removeOpenedHooks = () => {};
  windowState.update((state) => ({ ...state, phase: "start", vault: null }));
  if (leaving !== null) await leaving.close();
}

export async function startWindow(): Promise<void> {
  document.documentElement.dataset.host = "desktop";
  const storage = localStorageOrNull();
  const language = textLanguage(storage);
  document.documentElement.lang = language;
  startTexts(language);
  startAppearance();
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
  setOpenedFileHooks({ showInReader });
  void startReader();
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
      void lookUpNames(vaults);
    },
  });
}
