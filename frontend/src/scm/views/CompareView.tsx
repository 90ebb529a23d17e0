// Two revisions compared (or a revision and the working tree): the files
// that differ, each opening its diff between the two.
import { useEffect, useState } from "react";
import type { CommitFileChange } from "../../commands";
import type { Frozen } from "../../bridge";
import { errorText } from "../../bridge";
import { callGit } from "../../git/call";
import { t } from "../../i18n";
import type { TabViewProps } from "../../workspace/tabViews";
import { scmOf } from "../context";
import { type Comparison, openDiff } from "../tabs";
import { FileChanges } from "./FileChanges";

export function CompareView({ workspace, tab }: TabViewProps) {
  const comparison = tab.view.data as Comparison;
  const scm = scmOf(workspace);
  const [files, setFiles] = useState<readonly Frozen<CommitFileChange>[] | null>(null);
  const [problem, setProblem] = useState<string | null>(null);
  useEffect(() => {
    let cancelled = false;
    callGit("git_files_changed_between", { vault: scm.vault, from: comparison.from, to: comparison.to }).then(
      (found) => !cancelled && setFiles(found),
      (error: unknown) => !cancelled && setProblem(errorText(error)),
    );
    return () => {
      cancelled = true;
    };
  }, [scm, comparison.from, comparison.to]);
  return (
    <div className="tw-diff tw-compare" data-view="compare" data-from={comparison.from} data-to={comparison.to}>
      <div className="tw-diff-toolbar">
        <span className="tw-diff-path">{comparison.title}</span>
        <span className="tw-diff-badge">{t("scm.diff.readOnly")}</span>
      </div>
      <div className="tw-commit-scroll">
        {problem !== null && <p className="tw-diff-problem" role="alert">{problem}</p>}
        {files === null && problem === null && <p className="tw-diff-loading">{t("scm.diff.loading")}</p>}
        {files !== null && (
          <FileChanges
            files={files}
            onOpen={(file) => void openDiff(workspace, { kind: "between", path: file.path, from: comparison.from, to: comparison.to }, { permanent: true })}
          />
        )}
      </div>
    </div>
  );
}
