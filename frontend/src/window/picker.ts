// What the vault picker does: open a folder as a vault, create a vault in a
// new folder, make a plain folder a vault, forget a vault, rename one.
import type { VaultHandle } from "../commands";
import { errorText, invoke } from "../bridge";
import { t } from "../i18n";
import { bridgeFs } from "../vault/model/bridgeFs";
import { createNewVault, renameVault } from "../vault/model/create";
import { MANIFEST_PATH } from "../vault/model/layout";
import { readManifest } from "../vault/model/manifest";
import { adoptFolder } from "../vault/opening";
import { forgetVault } from "./remembered";
import { localStorageOrNull, showVault, windowState } from "./start";

function say(text: string, about: VaultHandle | null = null): void {
  windowState.update((state) => ({ ...state, notice: { text, about, adopt: false } }));
}

export function dismissNotice(): void {
  windowState.update((state) => ({ ...state, notice: null }));
}

// "Open Vault Folder…": the folder the user picks, registered, then opened
// as its kind allows.
export async function openVaultFolder(): Promise<void> {
  try {
    const vault = await invoke("vault_request_access");
    if (vault !== null) await showVault(vault, false);
  } catch (error) {
    say(errorText(error));
  }
}

// "Create Vault…": a new folder of that name where the user picks, with its
// manifest and welcome note, then opened.
export async function createVault(name: string): Promise<void> {
  const trimmed = name.trim();
  if (trimmed === "") return say(t("picker.emptyName"));
  try {
    const vault = await invoke("vault_create", { name: trimmed });
    if (vault === null) return;
    await createNewVault(bridgeFs(vault.id), trimmed);
    await showVault(vault, false);
  } catch (error) {
    say(errorText(error));
  }
}

// The user agreed to make the plain folder a vault.
export async function adoptVault(vault: VaultHandle): Promise<void> {
  try {
    const made = await adoptFolder(bridgeFs(vault.id), vault.displayName);
    if ("kind" in made && made.kind !== "open") return say(made.text, vault);
    await showVault(vault, false);
  } catch (error) {
    say(errorText(error));
  }
}

export function forgetKnownVault(vault: VaultHandle): void {
  forgetVault(localStorageOrNull(), vault.id);
  windowState.update((state) => ({ ...state, known: state.known.filter((known) => known.id !== vault.id) }));
}

export async function renameKnownVault(vault: VaultHandle, name: string): Promise<void> {
  if (name.trim() === "") return say(t("picker.emptyName"));
  try {
    const fs = bridgeFs(vault.id);
    const manifest = readManifest(await fs.readText(MANIFEST_PATH));
    if (manifest === null) return say(t("refusal.invalidVaultManifest"));
    const renamed = await renameVault(fs, manifest, name);
    windowState.update((state) => ({ ...state, names: { ...state.names, [vault.id]: renamed.displayName } }));
  } catch (error) {
    say(errorText(error));
  }
}

// The names the known vaults' manifests give, for those not looked up yet.
export async function lookUpNames(vaults: readonly VaultHandle[]): Promise<void> {
  const missing = vaults.filter((vault) => !(vault.id in windowState.get().names));
  for (const vault of missing) {
    const manifest = await bridgeFs(vault.id)
      .readText(MANIFEST_PATH)
      .then(readManifest, () => null);
    if (manifest !== null)
      windowState.update((state) => ({ ...state, names: { ...state.names, [vault.id]: manifest.displayName } }));
  }
}
