// The vaults a window remembers in local storage: the last vault a window
// without a "vault" query opened, and the known vault ids, most recently
// opened first.

export const LAST_VAULT_KEY = "tarnwick.lastVaultId";
export const KNOWN_VAULTS_KEY = "tarnwick.knownVaultIds";

function read(storage: Storage | null, key: string): string | null {
  try {
    return storage?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

function write(storage: Storage | null, key: string, value: string | null): void {
  try {
    if (value === null) storage?.removeItem(key);
    else storage?.setItem(key, value);
  } catch {
    // a refused storage keeps what it had
  }
}

export function lastVaultId(storage: Storage | null): string | null {
  const id = read(storage, LAST_VAULT_KEY);
  return id === "" ? null : id;
}

// Anything but a JSON array of texts reads as empty.
export function knownVaultIds(storage: Storage | null): string[] {
  const text = read(storage, KNOWN_VAULTS_KEY);
  if (text === null) return [];
  try {
    const value: unknown = JSON.parse(text);
    return Array.isArray(value) && value.every((id) => typeof id === "string") ? value : [];
  } catch {
    return [];
  }
}

export function rememberOpened(storage: Storage | null, id: string, fromQuery: boolean): void {
  if (!fromQuery) write(storage, LAST_VAULT_KEY, id);
  write(storage, KNOWN_VAULTS_KEY, JSON.stringify([...new Set([id, ...knownVaultIds(storage)])]));
}

export function forgetVault(storage: Storage | null, id: string): void {
  if (lastVaultId(storage) === id) write(storage, LAST_VAULT_KEY, null);
  write(storage, KNOWN_VAULTS_KEY, JSON.stringify(knownVaultIds(storage).filter((known) => known !== id)));
}
