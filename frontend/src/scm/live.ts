// Keeps a window's repository current while its vault is shown: read at
// once, again after every open of the vault (a rescan after outside changes,
// or a change made here), after each save of a note, and when the window
// gets the focus back (Git may have run outside it); and the library's Git
// marks follow every status shown; and the periodic fetch.
import { setItemDecoration } from "../workspace/Library";
import type { Workspace } from "../workspace/workspace";
import { scmOf } from "./context";
import { decorationsOf } from "./decorations";
import { followAutofetch } from "./remotes/autofetch";

const QUIET_MS = 250;

export function followRepository(workspace: Workspace): () => void {
  const scm = scmOf(workspace);
  const { session } = workspace;
  let timer: ReturnType<typeof setTimeout> | undefined;
  const soon = () => {
    clearTimeout(timer);
    timer = setTimeout(() => void scm.repository.refresh(), QUIET_MS);
  };
  void scm.repository.refresh();

  let opened = session.shown.get().opened;
  const offShown = session.shown.subscribe(() => {
    const next = session.shown.get().opened;
    if (next !== opened) {
      opened = next;
      soon();
    }
  });
  // A save changes a document's base (the text on disk); edits do not.
  let saved = new Map<string, string>();
  const offDocuments = session.documents.store.subscribe(() => {
    const next = new Map<string, string>();
    let changed = false;
    for (const doc of session.documents.store.get().values()) {
      next.set(doc.path, doc.base);
      if (saved.has(doc.path) && saved.get(doc.path) !== doc.base) changed = true;
    }
    saved = next;
    if (changed) soon();
  });
  window.addEventListener("focus", soon);

  let restore = () => {};
  let shownStatus: unknown = undefined;
  let enabled: boolean | undefined;
  const mark = () => {
    const { status } = scm.repository.state.get();
    const on = scm.settings().gitDecorationsEnabled;
    if (status === shownStatus && on === enabled) return;
    shownStatus = status;
    enabled = on;
    restore();
    restore = setItemDecoration(status !== null && on ? decorationsOf(status) : () => null);
  };
  mark();
  const offMarks = scm.repository.state.subscribe(mark);
  const offAutofetch = followAutofetch(scm);

  return () => {
    clearTimeout(timer);
    offShown();
    offDocuments();
    offMarks();
    offAutofetch();
    window.removeEventListener("focus", soon);
    restore();
  };
}
