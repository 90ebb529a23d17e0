// Rejections of the native side as the page's own errors. A vault-file error
// record {"kind", "detail"} becomes a vault-access, missing-file or plain
// error; a Git error record {"message", "code"?} keeps its code when the page
// knows it; a string, or anything else, is an error with that text. Details
// are shown as they are, never parsed.
import type { FsError as FsErrorRecord } from "../commands";

export class VaultAccessError extends Error {
  override readonly name = "VaultAccessError";
  constructor(readonly vault: string) {
    super(`Access to vault ${vault} is no longer granted`);
  }
}

export class MissingFileError extends Error {
  override readonly name = "MissingFileError";
  constructor(readonly path: string) {
    super(`No such file in vault: ${path}`);
  }
}

export const GIT_ERROR_CODES = [
  "repositoryIsLocked",
  "authenticationFailed",
  "missingCommitIdentity",
  "notARepository",
  "unsafeRepositoryOwnership",
  "mergeConflict",
  "unmergedChanges",
  "pushRejected",
  "forcePushRejected",
  "remoteConnectionError",
  "repositoryNotFound",
  "dirtyWorkTree",
  "localChangesOverwritten",
  "untrackedFilesOverwritten",
  "branchNotFullyMerged",
  "noRemoteReference",
  "invalidBranchName",
  "branchAlreadyExists",
  "tagAlreadyExists",
  "noUpstreamBranch",
  "noLocalChanges",
  "noStashFound",
  "emptyCommitMessage",
  "cherryPickEmpty",
  "patchDoesNotApply",
  "cannotLockRef",
  "badRevision",
  "noCommitsYet",
  "permissionDenied",
  "diskFull",
] as const;

export type GitErrorCode = (typeof GIT_ERROR_CODES)[number];

const knownGitCodes: ReadonlySet<string> = new Set(GIT_ERROR_CODES);

// A Git failure: `code` is one the page knows, or null; the message is the
// native side's text.
export class GitError extends Error {
  override readonly name = "GitError";
  constructor(
    readonly code: GitErrorCode | null,
    message: string,
  ) {
    super(message);
  }
}

// What the failed call concerned: its vault, and its one path when it had one.
export interface CallSubject {
  readonly vault?: string;
  readonly path?: string;
}

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function isFsErrorRecord(value: unknown): value is FsErrorRecord {
  return isObject(value) && typeof value.kind === "string" && "detail" in value;
}

function text(value: unknown): string {
  if (typeof value === "string") return value;
  if (value instanceof Error) return value.message;
  if (value === undefined) return "undefined";
  try {
    return JSON.stringify(value) ?? String(value);
  } catch {
    return String(value);
  }
}

export function toPageError(rejection: unknown, subject: CallSubject = {}): Error {
  if (rejection instanceof Error) return rejection;
  if (isFsErrorRecord(rejection)) {
    const detail = text(rejection.detail);
    if (rejection.kind === "vaultUnavailable") return new VaultAccessError(subject.vault ?? "");
    if (rejection.kind === "notFound" && subject.path !== undefined)
      return new MissingFileError(subject.path);
    return new Error(detail);
  }
  if (isObject(rejection) && typeof rejection.message === "string") {
    const code = typeof rejection.code === "string" && knownGitCodes.has(rejection.code) ? rejection.code : null;
    return new GitError(code as GitErrorCode | null, rejection.message);
  }
  return new Error(text(rejection));
}

// The text a person is shown for any failure.
export function errorText(error: unknown): string {
  return error instanceof Error ? error.message : text(error);
}
