// Whether a folder opens: a vault opens; a plain folder is offered to be made
// one (with the large-folder warning when the walk found more than the limit),
// unless vaults are nested in it; every other kind is refused with its
// sentence. Making a folder a vault walks it again without the limit.
import { currentLanguage, t } from "../i18n";
import { type Classification, WALK_LIMIT, classifyFolder } from "./model/classify";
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

export function decisionFor({ folderClass, contents }: Classification): OpenDecision {
  switch (folderClass) {
    case "existingVault":
      return { kind: "open", legacy: false };
    case "legacyVault":
      return { kind: "open", legacy: true };
    case "plainFolder":
      if (contents.nestedVaults.length > 0) return nestedRefusal(contents.nestedVaults.length);
      return contents.truncated
        ? { kind: "offer", text: t("refusal.largePlainFolder", { total: WALK_LIMIT.toLocaleString(currentLanguage()) }) }
        : { kind: "offer", text: t("refusal.plainFolder") };
    default:
      return { kind: "refuse", text: t(`refusal.${folderClass}`) };
  }
}

export async function decideOpen(fs: FsApi): Promise<OpenDecision> {
  return decisionFor(await classifyFolder(fs));
}

// Makes the plain folder a vault named `name`, once the user agreed; the
// refusal's sentence when it turns out not to be one (any more).
export async function adoptFolder(fs: FsApi, name: string): Promise<VaultManifest | OpenDecision> {
  const classification = await classifyFolder(fs, { agreedToAdopt: true });
  if (classification.folderClass !== "plainFolder") return decisionFor(classification);
  if (classification.contents.nestedVaults.length > 0) return nestedRefusal(classification.contents.nestedVaults.length);
  return createVaultManifest(fs, name);
}
