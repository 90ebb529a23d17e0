// What the finding views show in a workspace: the quick switcher (open, with
// its text), the inspector, the knowledge map's local graph; and the requests
// to move the keyboard focus to the search field or the backlinks (counted,
// so each request is seen once). The search field's text is a store of its
// own: it changes at every keystroke, and only the search results follow it.
import { Store } from "../window/store";
import type { Workspace } from "../workspace/workspace";

export interface FindingView {
  readonly switcher: { readonly text: string } | null;
  readonly inspector: boolean;
  readonly local: { readonly note: string; readonly depth: number } | null;
  readonly focusSearch: number;
  readonly focusBacklinks: number;
}

const INITIAL: FindingView = { switcher: null, inspector: false, local: null, focusSearch: 0, focusBacklinks: 0 };

const views = new WeakMap<Workspace, Store<FindingView>>();
const queries = new WeakMap<Workspace, Store<string>>();

export function findingView(workspace: Workspace): Store<FindingView> {
  let view = views.get(workspace);
  if (view === undefined) {
    view = new Store(INITIAL);
    views.set(workspace, view);
  }
  return view;
}

export function changeFindingView(workspace: Workspace, change: Partial<FindingView>): void {
  findingView(workspace).update((v) => ({ ...v, ...change }));
}

export function searchQuery(workspace: Workspace): Store<string> {
  let query = queries.get(workspace);
  if (query === undefined) {
    query = new Store("");
    queries.set(workspace, query);
  }
  return query;
}
