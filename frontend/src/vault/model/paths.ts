// Vault-relative paths as the model passes them to the file commands:
// normalised (empty and "." components dropped), and refused when they could
// not name a place inside the vault.
import { ATTACHMENTS_FOLDER, HIDDEN_FOLDER, isAtOrUnder } from "./layout";
import { VaultModelError } from "./errors";

export class VaultPathError extends Error {
  override readonly name = "VaultPathError";
}

export function normalizePath(path: string): string {
  if (path.includes("\0")) throw new VaultPathError("path contains a NUL byte");
  if (path.includes("\\")) throw new VaultPathError("use '/' as the separator");
  if (path.startsWith("/")) throw new VaultPathError("path must be relative to the vault root");
  const parts = path.split("/").filter((part) => part !== "" && part !== ".");
  if (parts.includes("..")) throw new VaultPathError("'..' would escape the vault root");
  if (parts.length === 0) throw new VaultPathError("path is empty");
  return parts.join("/");
}

// A folder given by the caller: "" is the root, any other is normalised.
export const normalizeFolder = (folder: string) => (folder === "" ? "" : normalizePath(folder));

// ".tarnwick" and everything below it is the vault's own.
export function checkNotReserved(path: string): void {
  if (isAtOrUnder(path, HIDDEN_FOLDER)) throw new VaultModelError("reservedVaultPath", path);
}

// Whether `path` is the root folder "Attachments" or lies below it (by
// normalised, lower-case comparison).
export function inAttachmentsFolder(path: string): boolean {
  const first = path.split("/")[0].normalize("NFC").toLowerCase();
  return first === ATTACHMENTS_FOLDER.toLowerCase();
}
