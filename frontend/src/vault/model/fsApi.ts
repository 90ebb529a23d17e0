// The vault's files as the model reaches them: the vault file commands of one
// vault, with vault-relative paths. Two implementations: the native bridge
// (./bridgeFs) and an in-memory one with the same semantics for tests.
import type { EntryStat, TextFileResult } from "../../commands";

export type { EntryStat, TextFileResult };

export type FsErrorKind = "vaultUnavailable" | "notFound" | "invalidPath" | "io";

// A failed file command: its kind and the native side's detail.
export class FsError extends Error {
  override readonly name = "FsError";
  constructor(
    readonly kind: FsErrorKind,
    readonly detail: string,
  ) {
    super(detail);
  }
}

export interface FsApi {
  // Direct entries of a folder (the root when absent), sorted by path bytes.
  list(path?: string): Promise<EntryStat[]>;
  // Every file below a folder, hidden folders skipped, sorted by path bytes.
  listAll(path?: string): Promise<EntryStat[]>;
  stat(path: string): Promise<EntryStat | null>;
  exists(path: string): Promise<boolean>;
  readText(path: string): Promise<string>;
  // One result per path, in order; one path's failure fails nothing else.
  readTexts(paths: readonly string[]): Promise<TextFileResult[]>;
  // Atomic; missing parent folders are created.
  writeText(path: string, contents: string): Promise<void>;
  writeBinary(path: string, bytes: Uint8Array): Promise<void>;
  createDirectory(path: string): Promise<void>;
  // Replaces an existing file at `to` silently; creates its parents.
  rename(from: string, to: string): Promise<void>;
  // To the system Trash.
  remove(path: string): Promise<void>;
  deletePermanently(path: string): Promise<void>;
}
