// Finding the window's vault: the candidate (the "vault" query, else the last
// vault) is resolved first and reported as soon as its answer is in; then the
// remembered ids, one call at a time. Duplicates are asked once; a rejection
// or null drops an id quietly (the stored list stays as it was).
import type { VaultHandle } from "../commands";
import { trace } from "../diagnostics";

export type Resolve = (id: string) => Promise<VaultHandle | null>;

export interface Resolution {
  // The candidate's answer (null when it has none or it did not resolve);
  // called exactly once, after the first lookup.
  onCandidate(vault: VaultHandle | null): void;
  // The vaults found so far, in list order; called after each lookup.
  onKnown(vaults: readonly VaultHandle[]): void;
}

export async function resolveVaults(
  candidate: string | null,
  remembered: readonly string[],
  resolve: Resolve,
  report: Resolution,
): Promise<VaultHandle[]> {
  const ids = [...new Set([candidate, ...remembered].filter((id): id is string => !!id))];
  const attempt = async (id: string) => {
    try {
      return (await resolve(id)) ?? null;
    } catch {
      return null;
    }
  };
  const known: VaultHandle[] = [];
  let candidateReported = false;
  for (const id of ids) {
    const vault = await attempt(id);
    trace("vault.resolve", { id, found: vault !== null });
    if (vault !== null) known.push(vault);
    if (!candidateReported) {
      candidateReported = true;
      report.onCandidate(id === candidate ? vault : null);
    }
    report.onKnown([...known]);
  }
  if (!candidateReported) {
    report.onCandidate(null);
    report.onKnown([]);
  }
  return known;
}
