// Which references the history graph shows: "auto" (the current branch, its
// upstream and the base branch), "all" (every reference) or the ones chosen.
import type { RepositoryStatus } from "../../commands";
import type { RefFilter } from "../settings";

// The "auto" list: the current branch as a full reference name (HEAD when
// detached), then its upstream, then the base branch when it is known and is
// not the upstream.
export function autoRefs(status: Pick<RepositoryStatus, "branch" | "isDetachedHead" | "upstream">, baseRef: string | null): string[] {
  const refs = [status.isDetachedHead || status.branch === null ? "HEAD" : `refs/heads/${status.branch}`];
  if (status.upstream !== null) refs.push(`refs/remotes/${status.upstream}`);
  if (baseRef !== null && baseRef !== status.upstream) refs.push(`refs/remotes/${baseRef}`);
  return refs;
}

// The `refs` argument of the history call: null for every reference.
export function historyRefs(filter: RefFilter, status: Pick<RepositoryStatus, "branch" | "isDetachedHead" | "upstream">, baseRef: string | null): string[] | null {
  if (filter === "all") return null;
  if (filter === "auto") return autoRefs(status, baseRef);
  return [...filter];
}
