// Blame in the Markdown source editor of a vault under Git: the note's
// blame read when its editor opens and again after each save of it and each
// move of HEAD, the gutter shown while the person asks for it, the cursor
// line's commit at the line's end when "gitBlameEditorDecorationEnabled" is
// on, and in the status bar when "gitBlameStatusBarItemEnabled" is.
import type { BlameLine } from "../../commands";
import { callGit } from "../../git/call";
import { t } from "../../i18n";
import { Store } from "../../window/store";
import { registerSourceEditorAddon } from "../../workspace/editor/addons";
import { type Scm, scmOf } from "../context";
import { openCommit } from "../tabs";
import { relativeTime } from "../time";
import type { BlameEditor } from "./blameEditor";

// The blame the status bar shows: the note, and the cursor line's commit
// (null: a line not committed yet, such as one typed since the last save).
export interface BlameStatus {
  readonly path: string;
  readonly line: BlameLine | null;
}

const statuses = new WeakMap<Scm, Store<BlameStatus | null>>();
const gutters = new WeakMap<Scm, Store<boolean>>();

export function blameStatusOf(scm: Scm): Store<BlameStatus | null> {
  let store = statuses.get(scm);
  if (store === undefined) statuses.set(scm, (store = new Store<BlameStatus | null>(null)));
  return store;
}

// Whether this window shows the blame gutter.
export function blameGutterOf(scm: Scm): Store<boolean> {
  let store = gutters.get(scm);
  if (store === undefined) gutters.set(scm, (store = new Store(false)));
  return store;
}

export function blameLabel(line: BlameLine | null): string {
  if (line === null || line.isUncommitted) return t("scm.blame.uncommitted");
  return t("scm.blame.short", { author: line.authorName, when: relativeTime(line.authoredAt) });
}

const texts = {
  short: blameLabel,
  long: (line: BlameLine) => (line.isUncommitted ? t("scm.blame.uncommitted") : t("scm.blame.long", { author: line.authorName, when: relativeTime(line.authoredAt), summary: line.summary })),
  title: (line: BlameLine) => (line.isUncommitted ? t("scm.blame.uncommitted") : `${line.shortId} ${line.summary}\n${line.authorName}`),
};

registerSourceEditorAddon((view, { path, workspace }) => {
  const scm = scmOf(workspace);
  const status = blameStatusOf(scm);
  const gutter = blameGutterOf(scm);
  let blame: BlameEditor | null = null;
  let gone = false;
  let asked = 0;
  const shown = () => ({ gutter: gutter.get(), lineEnd: scm.settings().gitBlameEditorDecorationEnabled });

  // Whether the note has a blame: the status bar shows nothing before.
  let known = false;
  const read = async () => {
    const state = scm.repository.state.get();
    if (blame === null || !state.isRepository || state.status?.headCommitId == null) {
      known = false;
      return blame?.set([]);
    }
    const ask = ++asked;
    try {
      const lines = await callGit("git_blame", { vault: scm.vault, path });
      if (gone || ask !== asked) return;
      known = lines.length > 0;
      blame?.set(lines as BlameLine[]);
    } catch {
      if (gone || ask !== asked) return;
      known = false;
      blame?.set([]);
    }
  };

  let last = shown();
  const reshow = () => {
    const next = shown();
    if (next.gutter === last.gutter && next.lineEnd === last.lineEnd) return;
    last = next;
    blame?.show(next);
  };
  void import("./blameEditor").then((module) => {
    if (gone) return;
    blame = module.attachBlame(
      view,
      texts,
      {
        onCursor: (line) => status.set(known ? { path, line } : null),
        onOpen: (commitId) => openCommit(workspace, commitId, ""),
      },
      last,
    );
    void read();
  });

  let head = scm.repository.state.get().status?.headCommitId ?? null;
  const offRepository = scm.repository.state.subscribe(() => {
    const next = scm.repository.state.get().status?.headCommitId ?? null;
    if (next !== head) {
      head = next;
      void read();
    }
  });
  let base = workspace.session.documents.get(path)?.base;
  const offDocuments = workspace.session.documents.store.subscribe(() => {
    const next = workspace.session.documents.get(path)?.base;
    if (next !== base) {
      base = next;
      void read();
    }
  });
  const offGutter = gutter.subscribe(reshow);
  const offSettings = scm.view.subscribe(reshow);
  return () => {
    gone = true;
    offRepository();
    offDocuments();
    offGutter();
    offSettings();
    if (status.get()?.path === path) status.set(null);
  };
});
