// Source control in one window's workspace: the repository store, and what
// the source-control view shows (the change list's layout, the row
// selection, the commit message, the questions it asks). One per workspace,
// made on first use.
import { trace } from "../diagnostics";
import { Store } from "../window/store";
import type { Workspace } from "../workspace/workspace";
import { Repository } from "./repository";
import { type ChangeListView, readChangeListView, readScmSettings, type ScmSettings, writeChangeListView } from "./settings";

// A question of source control, answered in its dialog.
export type ScmQuestion =
  | { readonly kind: "confirm"; readonly title: string; readonly text: string; readonly confirm: string; readonly danger?: boolean; answer(yes: boolean): void }
  | { readonly kind: "choice"; readonly title: string; readonly text: string; readonly choices: readonly { id: string; label: string }[]; answer(choice: string | null): void }
  | { readonly kind: "text"; readonly title: string; readonly label: string; readonly confirm: string; readonly value?: string; readonly secret?: boolean; readonly hint?: string; answer(text: string | null): void }
  | { readonly kind: "pick"; readonly title: string; readonly placeholder: string; readonly items: readonly PickItem[]; answer(id: string | null): void }
  | { readonly kind: "identity"; readonly title: string; readonly text: string; answer(identity: { name: string; email: string } | null): void }
  | { readonly kind: "refs"; readonly title: string; readonly refs: readonly RefChoice[]; readonly chosen: readonly string[]; answer(refs: string[] | null): void }
  | { readonly kind: "compare"; readonly title: string; readonly refs: readonly RefChoice[]; answer(pair: { from: string; to: string } | null): void };

// One entry of a picker: what is answered, what is shown, and a second,
// dimmer text (a commit, "remote branch", a stash's date).
export interface PickItem {
  readonly id: string;
  readonly label: string;
  readonly detail?: string;
}

// A reference offered in a picker: its full name and how it is shown.
export interface RefChoice {
  readonly ref: string;
  readonly label: string;
}

export interface ScmView {
  readonly list: ChangeListView;
  readonly settings: ScmSettings;
  readonly message: string;
  readonly selection: readonly string[]; // "group:path" of the selected rows
  readonly collapsed: readonly string[]; // "group" or "group:folder" folded in the list
  readonly question: ScmQuestion | null;
  readonly ignoreOfferDismissed: boolean;
  readonly progress: string | null; // a remote operation running
}

// A progress notice stays at least this long, so a quick fetch is seen.
export const PROGRESS_MIN_MS = 1500;

export class Scm {
  readonly repository: Repository;
  readonly view: Store<ScmView>;
  private progressToken = 0;

  constructor(readonly workspace: Workspace) {
    const vault = workspace.session.vault.id;
    this.repository = new Repository(vault, { notify: (kind, text) => workspace.notify(kind, text) });
    this.view = new Store<ScmView>({
      list: readChangeListView(vault),
      settings: readScmSettings(),
      message: "",
      selection: [],
      collapsed: [],
      question: null,
      ignoreOfferDismissed: false,
      progress: null,
    });
  }

  get vault(): string {
    return this.workspace.session.vault.id;
  }

  change(change: Partial<ScmView>): void {
    this.view.update((v) => ({ ...v, ...change }));
  }

  // The settings as stored now (the settings panel may have changed them).
  settings(): ScmSettings {
    const settings = readScmSettings();
    if (JSON.stringify(settings) !== JSON.stringify(this.view.get().settings)) this.change({ settings });
    return settings;
  }

  setList(list: ChangeListView): void {
    writeChangeListView(this.vault, list);
    this.change({ list });
  }

  ask<T>(make: (answer: (value: T) => void) => ScmQuestion): Promise<T> {
    return new Promise<T>((resolve) => {
      const question = make((value) => {
        this.change({ question: null });
        resolve(value);
      });
      trace("scm.question", { kind: question.kind });
      this.change({ question });
    });
  }

  confirm(title: string, text: string, confirm: string, danger = false): Promise<boolean> {
    return this.ask<boolean>((answer) => ({ kind: "confirm", title, text, confirm, danger, answer }));
  }

  // Runs `operation` under the progress notice `text`, which stays at least
  // PROGRESS_MIN_MS; the newest of overlapping notices is shown.
  async during<T>(text: string, operation: () => Promise<T>): Promise<T> {
    const started = Date.now();
    const token = ++this.progressToken;
    this.change({ progress: text });
    try {
      return await operation();
    } finally {
      const left = PROGRESS_MIN_MS - (Date.now() - started);
      if (left > 0) await new Promise((resolve) => setTimeout(resolve, left));
      if (token === this.progressToken) this.change({ progress: null });
    }
  }

  // A line of text, trimmed unless secret; null when cancelled or left empty.
  async askText(title: string, label: string, confirm: string, options: { value?: string; secret?: boolean; hint?: string } = {}): Promise<string | null> {
    const text = await this.ask<string | null>((answer) => ({ kind: "text", title, label, confirm, ...options, answer }));
    const value = options.secret ? (text ?? "") : (text?.trim() ?? "");
    return value === "" ? null : value;
  }

  choose(title: string, text: string, choices: readonly { id: string; label: string }[]): Promise<string | null> {
    return this.ask<string | null>((answer) => ({ kind: "choice", title, text, choices, answer }));
  }

  pick(title: string, placeholder: string, items: readonly PickItem[]): Promise<string | null> {
    return this.ask<string | null>((answer) => ({ kind: "pick", title, placeholder, items, answer }));
  }
}

const contexts = new WeakMap<Workspace, Scm>();

export function scmOf(workspace: Workspace): Scm {
  let scm = contexts.get(workspace);
  if (scm === undefined) {
    scm = new Scm(workspace);
    contexts.set(workspace, scm);
  }
  return scm;
}
