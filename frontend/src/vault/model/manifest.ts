// The vault manifest, ".tarnwick/vault.json": the vault's id, name and
// creation time. A manifest of the first layout names its id "vaultId"; every
// write names it "vaultID" and keeps the schema version it read.
import { isRecord, jsonFileText, parseJson } from "./jsonFile";
import { readTime, timeText } from "./times";

export const CURRENT_SCHEMA_VERSION = 2;

export type IdentityMode = "managedFrontMatter" | "externalPortable";

export interface VaultManifest {
  readonly createdAt: number;
  readonly displayName: string;
  readonly identityMode: IdentityMode;
  readonly schemaVersion: number;
  readonly vaultId: string;
}

// The manifest, or null when the text is unreadable as one.
export function readManifest(text: string): VaultManifest | null {
  const value = parseJson(text);
  if (!isRecord(value)) return null;
  const vaultId = typeof value.vaultID === "string" ? value.vaultID : value.vaultId;
  if (typeof vaultId !== "string" || typeof value.displayName !== "string") return null;
  return {
    createdAt: readTime(value.createdAt),
    displayName: value.displayName,
    identityMode: value.identityMode === "externalPortable" ? "externalPortable" : "managedFrontMatter",
    schemaVersion: typeof value.schemaVersion === "number" ? value.schemaVersion : 1,
    vaultId,
  };
}

export function manifestText(manifest: VaultManifest): string {
  return jsonFileText({
    createdAt: timeText(manifest.createdAt),
    displayName: manifest.displayName,
    identityMode: manifest.identityMode,
    schemaVersion: manifest.schemaVersion,
    vaultID: manifest.vaultId,
  });
}
