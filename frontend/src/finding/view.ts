// What the finding views show in a workspace: the search field's text, the
// quick switcher (open, with its text), the inspector, the knowledge map's
// local graph; and the requests to move the keyboard focus to the search
// field or the backlinks (counted, so each request is seen once).
import { Store } from "../window/store";
import type { Workspace } from "../workspace/workspace";

export interface FindingView {
  readonly query: string;
  readonly switcher: { readonly text: string } | null;
  readonly inspector: boolean;
  readonly local: { readonly note: string; readonly depth: number } | null;
  readonly focusSearch: number;
  readonly focusBacklinks: number;
}

const INITIAL: FindingView = { query: "", switcher: null, inspector: false, local: null, focusSearch: 0, focusBacklinks: 0 };

const views = new WeakMap<Workspace, Store<FindingView>>();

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
