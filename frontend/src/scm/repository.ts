// The repository of the vault a window shows, as this window knows it:
// whether the vault is a repository, and its last status. A refresh asks
// `git_is_repository`, then `git_status`; an action that changes the
// repository shows the status it answers; an answer older than the one shown
// is dropped, so a slow refresh never undoes a newer action's status. A
// failure keeps the status shown and tells the person why.
import type { CommandResult, RepositoryStatus } from "../commands";
import { type Frozen, GitError } from "../bridge";
import { trace } from "../diagnostics";
import { type GitCommand, callGit } from "../git/call";
import { gitErrorText } from "../git/errors";
import type { InvokeRest } from "../bridge/native";
import { Store } from "../window/store";

export type Status = Frozen<RepositoryStatus>;

export interface RepositoryState {
  readonly checked: boolean; // a first answer has come
  readonly isRepository: boolean;
  readonly status: Status | null;
  readonly busy: number; // actions running
}

// The commands whose reply is the repository's new status.
type ChangingCommand = {
  [C in GitCommand]: CommandResult<C> extends RepositoryStatus ? C : never;
}[GitCommand];

export interface RepositoryHooks {
  notify(kind: "info" | "error", text: string): void;
}

export class Repository {
  readonly state = new Store<RepositoryState>({ checked: false, isRepository: false, status: null, busy: 0 });
  private started = 0;
  private shown = 0;
  private refreshing: Promise<void> | null = null;
  private again = false;

  constructor(
    readonly vault: string,
    private readonly hooks: RepositoryHooks,
  ) {}

  get status(): Status | null {
    return this.state.get().status;
  }

  private show(order: number, change: Partial<RepositoryState>): void {
    if (order < this.shown) return;
    this.shown = order;
    this.state.update((s) => ({ ...s, ...change }));
  }

  private async refreshOnce(): Promise<void> {
    const order = ++this.started;
    const started = performance.now();
    try {
      const isRepository = await callGit("git_is_repository", { vault: this.vault });
      if (!isRepository) return this.show(order, { checked: true, isRepository: false, status: null });
      const status = await callGit("git_status", { vault: this.vault });
      this.show(order, { checked: true, isRepository: true, status });
      trace("scm.refreshed", { entries: status.entries.length, ms: performance.now() - started });
    } catch (error) {
      trace("scm.refreshFailed", { error: gitErrorText(error) });
      if (error instanceof GitError && error.code === "notARepository") return this.show(order, { checked: true, isRepository: false, status: null });
      if (order >= this.shown) this.state.update((s) => ({ ...s, checked: true }));
    }
  }

  // Reads the repository again; a refresh asked for meanwhile runs once
  // after the running one.
  refresh(): Promise<void> {
    if (this.refreshing !== null) {
      this.again = true;
      return this.refreshing;
    }
    this.refreshing = (async () => {
      do {
        this.again = false;
        await this.refreshOnce();
      } while (this.again);
      this.refreshing = null;
    })();
    return this.refreshing;
  }

  private busy(step: 1 | -1): void {
    this.state.update((s) => ({ ...s, busy: s.busy + step }));
  }

  // An action that answers the new status, which is shown. Its failure is
  // thrown to the caller, who knows whether it changes the flow.
  async changeOrThrow<C extends ChangingCommand>(command: C, ...rest: InvokeRest<C>): Promise<Status> {
    const order = ++this.started;
    this.busy(1);
    try {
      const status = (await callGit(command, ...rest)) as Status;
      this.show(order, { checked: true, isRepository: true, status });
      return status;
    } finally {
      this.busy(-1);
    }
  }

  // The same, its failure told to the person; null then.
  async change<C extends ChangingCommand>(command: C, ...rest: InvokeRest<C>): Promise<Status | null> {
    try {
      return await this.changeOrThrow(command, ...rest);
    } catch (error) {
      this.failed(error);
      return null;
    }
  }

  failed(error: unknown): void {
    this.hooks.notify("error", gitErrorText(error));
  }
}
