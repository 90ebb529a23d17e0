// The history graph's commits: the first 200 of the chosen references, more
// 200 at a time (the next page skips those already held), each page's rows
// placed in lanes. A new filter, or a new head, starts again from the top.
import type { CommitSummary } from "../../commands";
import type { Frozen } from "../../bridge";
import { trace } from "../../diagnostics";
import { callGit } from "../../git/call";
import { Store } from "../../window/store";
import { type GraphRow, graphLanes } from "./lanes";

export const PAGE = 200;

export interface HistoryState {
  readonly commits: readonly Frozen<CommitSummary>[];
  readonly rows: readonly GraphRow[];
  readonly complete: boolean; // the log has no more commits
  readonly loading: boolean;
  readonly error: unknown;
  readonly key: string; // what the commits were read for
}

export class History {
  readonly state = new Store<HistoryState>({ commits: [], rows: [], complete: false, loading: false, error: null, key: "" });
  private running: Promise<void> | null = null;

  constructor(private readonly vault: string) {}

  // Reads the first page for `refs` (null: every reference) unless that is
  // what is held already.
  async show(refs: readonly string[] | null, head: string | null, force = false): Promise<void> {
    const key = JSON.stringify([refs, head]);
    if (!force && this.state.get().key === key && this.state.get().error === null) return;
    this.state.set({ commits: [], rows: [], complete: false, loading: true, error: null, key });
    await this.page(refs, key, 0);
  }

  async more(refs: readonly string[] | null): Promise<void> {
    const state = this.state.get();
    if (state.complete || state.loading || this.running !== null) return;
    this.state.update((s) => ({ ...s, loading: true }));
    await this.page(refs, state.key, state.commits.length);
  }

  private async page(refs: readonly string[] | null, key: string, skip: number): Promise<void> {
    const run = (async () => {
      const started = performance.now();
      try {
        const page = await callGit("git_history", { vault: this.vault, limit: PAGE, skip, refs: refs === null ? null : [...refs] });
        if (this.state.get().key !== key) return;
        const commits = [...this.state.get().commits.slice(0, skip), ...page];
        const read = performance.now();
        this.state.set({ commits, rows: graphLanes(commits), complete: page.length < PAGE, loading: false, error: null, key });
        trace("scm.history", { skip, commits: page.length, readMs: read - started, lanesMs: performance.now() - read });
      } catch (error) {
        if (this.state.get().key === key) this.state.update((s) => ({ ...s, loading: false, error }));
      }
    })();
    this.running = run;
    await run;
    this.running = null;
  }
}
