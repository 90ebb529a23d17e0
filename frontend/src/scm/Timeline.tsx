// A note's timeline in the inspector: the commits that changed it (the last
// 200, following renames), each opening the note as that commit changed it.
// Shown only for a vault under Git; read again when the note's commit moves.
import { useEffect, useState } from "react";
import type { CommitSummary } from "../commands";
import type { Frozen } from "../bridge";
import { callGit } from "../git/call";
import { t } from "../i18n";
import { useStore } from "../window/store";
import type { Workspace } from "../workspace/workspace";
import { scmOf } from "./context";
import { openDiff } from "./tabs";
import { fullTime, relativeTime } from "./time";

const TIMELINE_LIMIT = 200;

export function NoteTimeline({ workspace, path }: { workspace: Workspace; path: string }) {
  const scm = scmOf(workspace);
  const state = useStore(scm.repository.state);
  const [commits, setCommits] = useState<readonly Frozen<CommitSummary>[] | null>(null);
  const head = state.status?.headCommitId ?? null;
  useEffect(() => {
    if (!state.isRepository || head === null) return setCommits(null);
    let cancelled = false;
    callGit("git_file_history", { vault: scm.vault, path, limit: TIMELINE_LIMIT }).then(
      (found) => !cancelled && setCommits(found),
      () => !cancelled && setCommits(null),
    );
    return () => {
      cancelled = true;
    };
  }, [scm, path, head, state.isRepository]);
  if (!state.isRepository) return null;
  return (
    <section className="tw-inspector-section" data-section="timeline" aria-label={t("scm.timeline.title")} tabIndex={-1}>
      <h3 className="tw-inspector-heading">
        {t("scm.timeline.title")}
        {commits !== null && commits.length > 0 && ` · ${commits.length}`}
      </h3>
      {commits === null || commits.length === 0 ? (
        <p className="tw-inspector-empty">{t("scm.timeline.none")}</p>
      ) : (
        <ul className="tw-inspector-list tw-timeline">
          {commits.map((commit) => (
            <li key={commit.id} data-commit={commit.id}>
              <button
                type="button"
                className="tw-inspector-note"
                title={`${commit.id}\n${fullTime(commit.authoredAt)}`}
                onClick={() => void openDiff(workspace, { kind: "revision", path, reference: commit.id }, { permanent: true })}
              >
                {commit.subject}
              </button>
              <span className="tw-inspector-empty">
                {" "}
                {commit.authorName}, {relativeTime(commit.authoredAt)}
              </span>
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}
