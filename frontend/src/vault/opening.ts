// Whether a folder opens: a vault opens; a plain folder is offered to be made
// one (with the large-folder warning when the walk found more than the limit),
// unless vaults are nested in it; every other kind is refused with its
// sentence. Only a plain folder's answer depends on what it holds, so only a
// plain folder is walked. Making a folder a vault walks it again without the
// limit.
import { currentLanguage, t } from "../i18n";
import { type FolderClass, type FolderContents, WALK_LIMIT, classifyFolder, manifestClass, walkFolder } from "./model/classify";
import { createVaultManifest } from "./model/create";
import type { FsApi } from "./model/fsApi";
import type { VaultManifest } from "./model/manifest";

export type OpenDecision =
  | { readonly kind: "open"; readonly legacy: boolean }
  | { readonly kind: "offer"; readonly text: string }
  | { readonly kind: "refuse"; readonly text: string };

function nestedRefusal(count: number): OpenDecision {
  return { kind: "refuse", text: t("refusal.nestedVaults", { count }) };
}

function vaultDecision(folderClass: Exclude<FolderClass, "plainFolder">): OpenDecision {
  switch (folderClass) {
    case "existingVault":
      return { kind: "open", legacy: false };
    case "legacyVault":
      return { kind: "open", legacy: true };
    default:
      return { kind: "refuse", text: t(`refusal.${folderClass}`) };
  }
}

function plainFolderDecision(contents: FolderContents): OpenDecision {
  if (contents.nestedVaults.length > 0) return nestedRefusal(contents.nestedVaults.length);
  return contents.truncated
    ? { kind: "offer", text: t("refusal.largePlainFolder", { total: WALK_LIMIT.toLocaleString(currentLanguage()) }) }
    : { kind: "offer", text: t("refusal.plainFolder") };
}

export async function decideOpen(fs: FsApi): Promise<OpenDecision> {
  const { folderClass } = await manifestClass(fs);
  if (folderClass !== "plainFolder") return vaultDecision(folderClass);
  return plainFolderDecision(await walkFolder(fs, WALK_LIMIT));
}

// Makes the plain folder a vault named `name`, once the user agreed; the
// refusal's sentence when it turns out not to be one (any more).
export async function adoptFolder(fs: FsApi, name: string): Promise<VaultManifest | OpenDecision> {
  const { folderClass, contents } = await classifyFolder(fs, { agreedToAdopt: true });
  if (folderClass !== "plainFolder") return vaultDecision(folderClass);
  if (contents.nestedVaults.length > 0) return nestedRefusal(contents.nestedVaults.length);
  return createVaultManifest(fs, name);
}
