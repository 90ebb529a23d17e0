// A commit's details: its message, author and committer, its statistics,
// the files it changed (each opens as that commit changed it) and its whole
// patch.
import { useEffect, useState } from "react";
import type { CommitFileChange, CommitPatch, CommitStats } from "../../commands";
import type { Frozen } from "../../bridge";
import { errorText } from "../../bridge";
import { callGit } from "../../git/call";
import { t } from "../../i18n";
import { useStore } from "../../window/store";
import type { TabViewProps } from "../../workspace/tabViews";
import { Avatar } from "../Avatar";
import { scmOf } from "../context";
import { openCommit, openDiff } from "../tabs";
import { fullTime } from "../time";
import { FileChanges } from "./FileChanges";
import { PatchText } from "./PatchText";

interface Details {
  readonly patch: Frozen<CommitPatch>;
  readonly files: readonly Frozen<CommitFileChange>[];
  readonly stats: Frozen<CommitStats>;
}

export function CommitView({ workspace, tab }: TabViewProps) {
  const { commitId } = tab.view.data as { commitId: string };
  const scm = scmOf(workspace);
  const repository = useStore(scm.repository.state);
  const [details, setDetails] = useState<Details | null>(null);
  const [problem, setProblem] = useState<string | null>(null);
  useEffect(() => {
    let cancelled = false;
    const vault = scm.vault;
    Promise.all([
      callGit("git_commit_patch", { vault, reference: commitId }),
      callGit("git_files_changed", { vault, reference: commitId }),
      callGit("git_commit_stats", { vault, reference: commitId }),
    ]).then(
      ([patch, files, stats]) => !cancelled && setDetails({ patch, files, stats }),
      (error: unknown) => !cancelled && setProblem(errorText(error)),
    );
    return () => {
      cancelled = true;
    };
  }, [scm, commitId]);
  if (problem !== null) return <p className="tw-diff-problem" role="alert">{problem}</p>;
  if (details === null) return <p className="tw-diff-loading">{t("scm.diff.loading")}</p>;
  const { commit } = details.patch;
  const { stats } = details;
  return (
    <div className="tw-diff tw-commit-details" data-view="commit" data-commit={commit.id}>
      <div className="tw-commit-scroll">
        <header className="tw-commit-head">
          <Avatar remoteUrl={repository.status?.remoteUrl ?? null} sha={commit.id} name={commit.authorName} />
          <div>
            <h2 className="tw-commit-subject">{commit.subject}</h2>
            <p className="tw-commit-meta">
              {t("scm.details.authored", { name: commit.authorName, email: commit.authorEmail, when: fullTime(commit.authoredAt) })}
            </p>
            {(details.patch.committerName !== commit.authorName || details.patch.committerEmail !== commit.authorEmail) && (
              <p className="tw-commit-meta">
                {t("scm.details.committed", { name: details.patch.committerName, email: details.patch.committerEmail, when: fullTime(details.patch.committedAt) })}
              </p>
            )}
            <p className="tw-commit-meta">
              <code data-field="commitId">{commit.id}</code>
              {commit.parentIds.map((parent) => (
                <button key={parent} type="button" className="tw-link-button" data-parent={parent} onClick={() => openCommit(workspace, parent, "")}>
                  {t("scm.details.parent", { id: parent.slice(0, 7) })}
                </button>
              ))}
            </p>
          </div>
        </header>
        {commit.body !== "" && <pre className="tw-commit-body">{commit.body}</pre>}
        <p className="tw-commit-stats" data-files={stats.files} data-insertions={stats.insertions} data-deletions={stats.deletions}>
          {t("scm.details.files", { count: stats.files })}, <span className="tw-tone-added">{t("scm.details.insertions", { count: stats.insertions })}</span>,{" "}
          <span className="tw-tone-deleted">{t("scm.details.deletions", { count: stats.deletions })}</span>
        </p>
        <FileChanges
          files={details.files}
          onOpen={(file) => void openDiff(workspace, { kind: "revision", path: file.path, reference: commit.id }, { permanent: true })}
        />
        <PatchText patch={details.patch.patch} />
      </div>
    </div>
  );
}
