// Failures of the vault model: a kind and a detail, shown as "kind: detail".
export type VaultErrorKind =
  | "itemAlreadyExists"
  | "itemNotFound"
  | "invalidFileName"
  | "reservedVaultPath"
  | "unavailableContent";

export class VaultModelError extends Error {
  override readonly name = "VaultModelError";
  constructor(
    readonly kind: VaultErrorKind,
    readonly detail: string,
  ) {
    super(`${kind}: ${detail}`);
  }
}
