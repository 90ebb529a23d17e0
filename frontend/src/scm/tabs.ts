// Opening source control's tabs: a file's diff, a file's text at a revision,
// a commit, a comparison of two revisions, the commit message editor and the
// Git output. Each kind is drawn by its view (views.ts).
import { t } from "../i18n";
import type { Workspace } from "../workspace/workspace";
import { baseName } from "./changes";
import type { DiffSource } from "./diff/load";

export const TAB_KINDS = {
  diff: "scm.diff",
  text: "scm.text",
  commit: "scm.commit",
  compare: "scm.compare",
  message: "scm.message",
  output: "scm.output",
  merge: "scm.merge",
} as const;

const short = (reference: string) => (/^[0-9a-f]{40}$/.test(reference) ? reference.slice(0, 7) : reference);

function diffTitle(source: DiffSource): string {
  const name = baseName(source.path);
  if (source.kind === "working") return t(source.staged ? "scm.diff.stagedTitle" : "scm.diff.workingTitle", { name });
  if (source.kind === "revision") return t("scm.diff.revisionTitle", { name, reference: short(source.reference) });
  return t("scm.diff.betweenTitle", { name, from: short(source.from), to: source.to === "WORKTREE" ? t("scm.diff.workingTree") : short(source.to) });
}

function diffKey(source: DiffSource): string {
  if (source.kind === "working") return `diff:${source.staged ? "staged" : "working"}:${source.path}`;
  if (source.kind === "revision") return `diff:revision:${source.reference}:${source.path}`;
  return `diff:between:${source.from}:${source.to}:${source.path}`;
}

// A diff tab; the unstaged diff of a note edits the note (read first, unless
// a tab holds it already), every other one is read-only: the staged side,
// commits, comparisons, a note deleted from the working tree, and files that
// are not notes (the vault keeps no open document of those).
export async function openDiff(workspace: Workspace, source: DiffSource, options: { permanent: boolean }): Promise<void> {
  const note = workspace.session.shown.get().opened?.notes.some((n) => n.path === source.path) ?? false;
  let editable = note && source.kind === "working" && !source.staged;
  let text: string | undefined;
  if (editable && workspace.session.documents.get(source.path) === undefined) {
    try {
      text = await workspace.session.fs.readText(source.path);
    } catch {
      editable = false;
    }
  }
  workspace.openView(
    diffKey(source),
    { kind: TAB_KINDS.diff, title: diffTitle(source), document: editable ? source.path : undefined, readOnly: !editable, data: source },
    { ...options, text },
  );
}

export interface TextViewData {
  readonly key: string;
  readonly title: string;
  readonly text: string;
  readonly path: string;
}

export function openTextView(workspace: Workspace, data: TextViewData): void {
  workspace.openView(data.key, { kind: TAB_KINDS.text, title: data.title, readOnly: true, data }, { permanent: true });
}

export function openCommit(workspace: Workspace, commitId: string, subject: string): void {
  workspace.openView(`commit:${commitId}`, { kind: TAB_KINDS.commit, title: `${commitId.slice(0, 7)} ${subject}`.trim(), readOnly: true, data: { commitId } }, { permanent: false });
}

export interface Comparison {
  readonly from: string;
  readonly to: string;
  readonly title: string;
}

export function openComparison(workspace: Workspace, comparison: Comparison): void {
  workspace.openView(`compare:${comparison.from}:${comparison.to}`, { kind: TAB_KINDS.compare, title: comparison.title, readOnly: true, data: comparison }, { permanent: true });
}

export function openGitOutput(workspace: Workspace): void {
  workspace.openView("output", { kind: TAB_KINDS.output, title: t("scm.output.title") }, { permanent: true });
}
