// The history graph under the change list, folded away or open (kept per
// vault): the commits of the chosen references ("auto", "all", or chosen
// ones) in their lanes with their branch and tag labels, the base branch
// marked, more read as the list scrolls to its end. A click opens a commit;
// its menu compares it, undoes the last commit or copies its id.
import { type MouseEvent, useEffect, useMemo, useState } from "react";
import type { CommitSummary } from "../../commands";
import type { Frozen } from "../../bridge";
import { callGit } from "../../git/call";
import { t } from "../../i18n";
import { useStore } from "../../window/store";
import { ContextMenu, type MenuItem, type MenuRequest } from "../../workspace/ContextMenu";
import { Avatar } from "../Avatar";
import { undoLastCommit } from "../commit/undo";
import { createBranch } from "../branches/branches";
import { checkout } from "../branches/checkout";
import { createTag } from "../tags";
import { cherryPick, merge, rebase, reset } from "../integration/operations";
import type { RefChoice, Scm } from "../context";
import type { Status } from "../repository";
import { type RefFilter, readGraphFolded, readRefFilter, writeGraphFolded, writeRefFilter } from "../settings";
import { openCommit, openComparison } from "../tabs";
import { relativeTime, fullTime } from "../time";
import { GraphCell } from "./GraphCell";
import { History } from "./history";
import { historyRefs } from "./refs";

const ROW = 26;
const histories = new WeakMap<Scm, History>();
function historyOf(scm: Scm): History {
  let history = histories.get(scm);
  if (history === undefined) {
    history = new History(scm.vault);
    histories.set(scm, history);
  }
  return history;
}

const short = (id: string) => id.slice(0, 7);

// Every branch and tag, for the pickers.
export async function referenceChoices(scm: Scm): Promise<RefChoice[] | null> {
  try {
    const [branches, tags] = await Promise.all([callGit("git_branches", { vault: scm.vault }), callGit("git_tags", { vault: scm.vault })]);
    return [
      ...branches.map((b) => ({ ref: b.isRemote ? `refs/remotes/${b.name}` : `refs/heads/${b.name}`, label: b.name })),
      ...tags.map((tag) => ({ ref: `refs/tags/${tag.name}`, label: `tag: ${tag.name}` })),
    ];
  } catch (error) {
    scm.repository.failed(error);
    return null;
  }
}

async function chooseRefs(scm: Scm, current: RefFilter): Promise<RefFilter | null> {
  const refs = await referenceChoices(scm);
  if (refs === null) return null;
  const chosen = await scm.ask<string[] | null>((answer) => ({ kind: "refs", title: t("scm.graph.chooseTitle"), refs, chosen: Array.isArray(current) ? current : [], answer }));
  return chosen === null ? null : chosen;
}

export async function compareReferences(scm: Scm): Promise<void> {
  const refs = await referenceChoices(scm);
  if (refs === null) return;
  const pair = await scm.ask<{ from: string; to: string } | null>((answer) => ({ kind: "compare", title: t("scm.graph.compareTitle"), refs, answer }));
  if (pair === null) return;
  const label = (ref: string) => (ref === "WORKTREE" ? t("scm.diff.workingTree") : ref.replace(/^refs\/(heads|remotes|tags)\//, ""));
  openComparison(scm.workspace, { from: pair.from, to: pair.to, title: t("scm.graph.comparisonTitle", { from: label(pair.from), to: label(pair.to) }) });
}

export async function compareWithMergeBase(scm: Scm, status: Status): Promise<void> {
  if (status.upstream === null) return scm.workspace.notify("info", t("gitErrors.noUpstreamBranch"));
  try {
    const base = await callGit("git_merge_base", { vault: scm.vault, left: "HEAD", right: status.upstream });
    openComparison(scm.workspace, { from: base, to: "HEAD", title: t("scm.graph.mergeBaseTitle", { upstream: status.upstream }) });
  } catch (error) {
    scm.repository.failed(error);
  }
}

function Decorations({ labels, base, head }: { labels: readonly string[]; base: string | null; head: string | null }) {
  return (
    <>
      {labels.map((label) => (
        <span
          key={label}
          className={`tw-ref${label === head ? " tw-ref-head" : ""}${label === base ? " tw-ref-base" : ""}${label.startsWith("tag: ") ? " tw-ref-tag" : ""}`}
          title={label === base ? t("scm.graph.baseRef", { ref: label }) : label}
        >
          {label}
        </span>
      ))}
    </>
  );
}

export function HistorySection({ scm, status }: { scm: Scm; status: Status }) {
  const history = historyOf(scm);
  const state = useStore(history.state);
  const [folded, setFolded] = useState(() => readGraphFolded(scm.vault));
  const [filter, setFilter] = useState<RefFilter>(() => readRefFilter(scm.vault));
  const [baseRef, setBaseRef] = useState<string | null | undefined>(undefined);
  const [menu, setMenu] = useState<MenuRequest | null>(null);
  const [marked, setMarked] = useState<string | null>(null);
  const [top, setTop] = useState(0);
  const [height, setHeight] = useState(400);

  useEffect(() => {
    let cancelled = false;
    callGit("git_base_ref", { vault: scm.vault }).then(
      (ref) => !cancelled && setBaseRef(ref),
      () => !cancelled && setBaseRef(null),
    );
    return () => {
      cancelled = true;
    };
  }, [scm, status.upstream, status.branch]);

  const refs = useMemo(() => (baseRef === undefined ? undefined : historyRefs(filter, status, baseRef)), [filter, status.branch, status.isDetachedHead, status.upstream, baseRef]);
  // Every reference the log starts from, so a commit anywhere reads again.
  const tips = `${status.headCommitId}:${status.headRefNames.join(",")}:${status.ahead}:${status.behind}`;
  useEffect(() => {
    if (!folded && refs !== undefined) void history.show(refs, tips);
  }, [folded, refs, tips, history]);

  const fold = () => {
    writeGraphFolded(scm.vault, !folded);
    setFolded(!folded);
  };
  const pickFilter = async (value: string) => {
    const next: RefFilter | null = value === "auto" || value === "all" ? value : await chooseRefs(scm, filter);
    if (next === null) return;
    writeRefFilter(scm.vault, next);
    setFilter(next);
  };

  const width = useMemo(() => Math.max(1, ...state.rows.map((r) => r.width)), [state.rows]);
  const first = Math.max(0, Math.floor(top / ROW) - 10);
  const last = Math.min(state.commits.length, Math.ceil((top + height) / ROW) + 10);
  useEffect(() => {
    if (!state.complete && !state.loading && state.commits.length > 0 && last >= state.commits.length - 5 && refs !== undefined) void history.more(refs);
  }, [last, state.complete, state.loading, state.commits.length, refs, history]);

  const commitMenu = (event: MouseEvent, commit: Frozen<CommitSummary>) => {
    event.preventDefault();
    const items: MenuItem[] = [{ id: "openCommit", label: t("scm.graph.openCommit"), run: () => openCommit(scm.workspace, commit.id, commit.subject) }];
    items.push({
      id: "compareWorking",
      label: t("scm.graph.compareWorking"),
      run: () => openComparison(scm.workspace, { from: commit.id, to: "WORKTREE", title: t("scm.graph.comparisonTitle", { from: short(commit.id), to: t("scm.diff.workingTree") }) }),
    });
    if (marked !== null && marked !== commit.id)
      items.push({
        id: "compareMarked",
        label: t("scm.graph.compareMarked", { commit: short(marked) }),
        run: () => openComparison(scm.workspace, { from: marked, to: commit.id, title: t("scm.graph.comparisonTitle", { from: short(marked), to: short(commit.id) }) }),
      });
    items.push({ id: "mark", label: t("scm.graph.markForCompare"), run: () => setMarked(commit.id) });
    items.push(
      { id: "createBranchHere", label: t("scm.branch.createAtCommit"), run: () => void createBranch(scm, commit.id) },
      { id: "createTagHere", label: t("scm.tag.createAtCommit"), run: () => void createTag(scm, commit.id) },
      { id: "checkoutDetachedHere", label: t("scm.branch.checkoutDetached"), run: () => void checkout(scm, { kind: "detached", reference: commit.id }) },
      { id: "mergeHere", label: t("scm.operation.mergeHere"), run: () => void merge(scm, commit.id) },
      { id: "rebaseHere", label: t("scm.operation.rebaseHere"), run: () => void rebase(scm, commit.id) },
      { id: "cherryPick", label: t("scm.operation.cherryPickAction"), run: () => void cherryPick(scm, commit.id) },
      { id: "resetHere", label: t("scm.operation.resetHere"), run: () => void reset(scm, commit.id) },
    );
    if (commit.id === status.headCommitId) items.push({ id: "undoLastCommit", label: t("scm.undo.action"), run: () => void undoLastCommit(scm) });
    items.push({ id: "copyId", label: t("scm.graph.copyId"), run: () => void navigator.clipboard?.writeText(commit.id).catch(() => {}) });
    setMenu({ x: event.clientX, y: event.clientY, items });
  };

  const filterValue = filter === "auto" || filter === "all" ? filter : "chosen";
  const headLabel = status.isDetachedHead ? "HEAD" : status.branch;
  return (
    <section className={`tw-scm-graph${folded ? " tw-folded" : ""}`} aria-label={t("scm.graph.title")} data-folded={folded}>
      <header className="tw-scm-group tw-scm-graph-header" onClick={fold} role="button" aria-expanded={!folded}>
        <span className="tw-disclosure" aria-hidden="true">{folded ? "▸" : "▾"}</span>
        <span className="tw-scm-group-title">{t("scm.graph.title")}</span>
        {!folded && baseRef !== undefined && baseRef !== null && (
          <span className="tw-ref tw-ref-base" data-base={baseRef}>
            {t("scm.graph.baseRef", { ref: baseRef })}
          </span>
        )}
        <span className="tw-diff-spacer" />
        {!folded && (
          <span className="tw-scm-graph-tools" onClick={(e) => e.stopPropagation()}>
            <select className="tw-sort" data-field="refFilter" aria-label={t("scm.graph.filter")} value={filterValue} onChange={(e) => void pickFilter(e.target.value)}>
              <option value="auto">{t("scm.graph.auto")}</option>
              <option value="all">{t("scm.graph.all")}</option>
              <option value="chosen">{filterValue === "chosen" ? t("scm.graph.chosen", { count: (filter as readonly string[]).length }) : t("scm.graph.choose")}</option>
            </select>
            <button type="button" className="tw-link-button" data-action="compareRefs" title={t("scm.graph.compareTitle")} onClick={() => void compareReferences(scm)}>
              ⇄
            </button>
            {status.upstream !== null && (
              <button type="button" className="tw-link-button" data-action="compareMergeBase" title={t("scm.graph.mergeBase")} onClick={() => void compareWithMergeBase(scm, status)}>
                ⤙
              </button>
            )}
          </span>
        )}
      </header>
      {!folded && (
        <div className="tw-virtual tw-graph-list" role="list" onScroll={(e) => setTop(e.currentTarget.scrollTop)} ref={(el) => {
            if (el !== null && el.clientHeight > 0 && el.clientHeight !== height) setHeight(el.clientHeight);
          }}>
          {state.commits.length === 0 && !state.loading && state.error === null && <p className="tw-scm-empty">{t("scm.graph.noCommits")}</p>}
          {state.error !== null && <p className="tw-scm-empty">{t("scm.graph.failed")}</p>}
          <div className="tw-virtual-inner" style={{ height: state.commits.length * ROW }}>
            {state.commits.slice(first, last).map((commit, i) => {
              const index = first + i;
              const row = state.rows[index];
              return (
                <div
                  key={commit.id}
                  className={`tw-virtual-row tw-graph-row${marked === commit.id ? " tw-selected" : ""}`}
                  style={{ top: index * ROW, height: ROW }}
                  role="listitem"
                  data-commit={commit.id}
                  title={`${commit.subject}\n${commit.authorName} <${commit.authorEmail}>\n${fullTime(commit.authoredAt)}\n${commit.id}`}
                  onClick={() => openCommit(scm.workspace, commit.id, commit.subject)}
                  onContextMenu={(e) => commitMenu(e, commit)}
                >
                  {row !== undefined && <GraphCell row={row} width={width} height={ROW} merge={commit.parentIds.length > 1} head={commit.id === status.headCommitId} />}
                  <span className="tw-graph-subject">
                    <Decorations labels={commit.decorations} base={baseRef ?? null} head={headLabel} />
                    {commit.subject}
                  </span>
                  <span className="tw-graph-when">{relativeTime(commit.authoredAt)}</span>
                  <Avatar remoteUrl={status.remoteUrl} sha={commit.id} name={commit.authorName} />
                </div>
              );
            })}
          </div>
          {state.loading && <p className="tw-scm-empty">{t("scm.graph.loading")}</p>}
        </div>
      )}
      {menu !== null && <ContextMenu request={menu} onClose={() => setMenu(null)} />}
    </section>
  );
}
