// Repository status records for tests: entries and a status whose counts
// follow its entries, as the native side counts them.
import type { RepositoryStatus, StatusEntry } from "@src/commands";

export const entry = (path: string, staged: string, worktree: string, extra: Partial<StatusEntry> = {}): StatusEntry => ({
  path,
  staged,
  worktree,
  originalPath: null,
  conflict: null,
  ...extra,
});

export function statusOf(entries: StatusEntry[], extra: Partial<RepositoryStatus> = {}): RepositoryStatus {
  return {
    branch: "main",
    isDetachedHead: false,
    headCommitId: "a".repeat(40),
    upstream: null,
    ahead: 0,
    behind: 0,
    divergence: "unknown",
    remoteName: null,
    remoteUrl: null,
    stagedCount: entries.filter((e) => e.staged !== "unmodified" && e.worktree !== "conflicted").length,
    unstagedCount: entries.filter((e) => !["unmodified", "untracked", "conflicted"].includes(e.worktree)).length,
    untrackedCount: entries.filter((e) => e.worktree === "untracked").length,
    conflictCount: entries.filter((e) => e.worktree === "conflicted").length,
    entries,
    didHitChangeLimit: false,
    operation: "none",
    operationCurrentStep: null,
    operationTotalSteps: null,
    isMidOperation: false,
    inputTemplate: null,
    rebaseMessage: null,
    headRefNames: [],
    mergeHeadCommitId: null,
    mergeHeadRefNames: [],
    ...extra,
  };
}

