// The files a commit or a comparison changed, each with its letter; a click
// opens the file's diff.
import type { CommitFileChange } from "../../commands";
import type { Frozen } from "../../bridge";
import { t } from "../../i18n";
import { baseName } from "../changes";

const TONES: Readonly<Record<string, string>> = { A: "added", "?": "untracked", D: "deleted", R: "renamed", C: "renamed", M: "modified", T: "modified", U: "conflicted" };

export function FileChanges({ files, onOpen }: { files: readonly Frozen<CommitFileChange>[]; onOpen(file: Frozen<CommitFileChange>): void }) {
  if (files.length === 0) return <p className="tw-scm-empty">{t("scm.details.noFiles")}</p>;
  return (
    <ul className="tw-file-changes">
      {files.map((file) => (
        <li key={`${file.originalPath ?? ""}>${file.path}`}>
          <button type="button" className="tw-file-change" data-path={file.path} data-status={file.status} onClick={() => onOpen(file)}>
            <span className={`tw-scm-letter tw-tone-${TONES[file.status] ?? "modified"}`}>{file.status}</span>
            <span className="tw-scm-name">{baseName(file.path)}</span>
            <span className="tw-scm-folder-name">{file.originalPath !== null ? `${file.originalPath} → ${file.path}` : file.path}</span>
          </button>
        </li>
      ))}
    </ul>
  );
}
