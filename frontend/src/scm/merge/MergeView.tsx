// The merge editor tab of one conflicted file: Git's versions read with
// `git_conflict_versions` (common ancestor, current, incoming, working file),
// the result edited and saved with `git_write_resolved_file`, which stages
// it. A file deleted on one side is settled by keeping one side or deleting
// it (`git_resolve_conflict`).
import { useEffect, useRef, useState } from "react";
import type { ConflictVersions } from "../../commands";
import type { Frozen } from "../../bridge";
import { callGit } from "../../git/call";
import { gitErrorText } from "../../git/errors";
import { t } from "../../i18n";
import type { TabViewProps } from "../../workspace/tabViews";
import { scmOf } from "../context";
import { conflictBlocks } from "./markers";
import { keepOrDelete, saveResolution } from "./resolve";

type EditorModule = typeof import("./mergeEditor");

function Versions({ versions, module }: { versions: Frozen<ConflictVersions>; module: EditorModule }) {
  const base = useRef<HTMLDivElement>(null);
  const current = useRef<HTMLDivElement>(null);
  const incoming = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const views = [
      [base.current, versions.base, t("scm.merge.base")],
      [current.current, versions.current, t("scm.merge.current")],
      [incoming.current, versions.incoming, t("scm.merge.incoming")],
    ].flatMap(([host, text, label]) => (host instanceof HTMLElement ? [module.createVersionViewer(host, (text as string | null) ?? "", label as string)] : []));
    return () => views.forEach((v) => v.destroy());
  }, [versions, module]);
  return (
    <div className="tw-merge-versions">
      {(
        [
          ["base", base, t("scm.merge.base")],
          ["current", current, t("scm.merge.current")],
          ["incoming", incoming, t("scm.merge.incoming")],
        ] as const
      ).map(([side, ref, label]) => (
        <section key={side} className="tw-merge-version" data-side={side}>
          <h3 className="tw-merge-heading">{label}</h3>
          <div className="tw-diff-editors" ref={ref} />
        </section>
      ))}
    </div>
  );
}

function Result({ text, module, onChange }: { text: string; module: EditorModule; onChange(text: string, blocks: number): void }) {
  const host = useRef<HTMLDivElement>(null);
  const changed = useRef(onChange);
  changed.current = onChange;
  useEffect(() => {
    if (host.current === null) return;
    const view = module.createResultEditor({ parent: host.current, text, label: t("scm.merge.result"), onChange: (next, blocks) => changed.current(next, blocks) });
    return () => view.destroy();
  }, [text, module]);
  return <div className="tw-diff-editors tw-merge-result" ref={host} />;
}

export function MergeView({ workspace, tab }: TabViewProps) {
  const { path } = tab.view.data as { path: string };
  const scm = scmOf(workspace);
  const [versions, setVersions] = useState<Frozen<ConflictVersions> | null>(null);
  const [problem, setProblem] = useState<string | null>(null);
  const [module, setModule] = useState<EditorModule | null>(null);
  const [blocks, setBlocks] = useState(0);
  const [saved, setSaved] = useState(false);
  const result = useRef("");

  useEffect(() => {
    let current = true;
    void import("./mergeEditor").then((m) => current && setModule(() => m));
    callGit("git_conflict_versions", { vault: scm.vault, path }).then(
      (found) => {
        if (!current) return;
        result.current = found.workingCopy ?? "";
        setBlocks(conflictBlocks(result.current).length);
        setVersions(found);
      },
      (error: unknown) => current && setProblem(gitErrorText(error)),
    );
    return () => {
      current = false;
    };
  }, [scm, path]);

  const oneSided = versions !== null && (versions.current === null || versions.incoming === null);
  const save = async () => {
    if (await saveResolution(scm, path, result.current, blocks)) setSaved(true);
  };
  return (
    <div className="tw-diff tw-merge" data-view="merge" data-path={path} data-ready={versions !== null && module !== null} data-saved={saved}>
      <div className="tw-diff-toolbar">
        <span className="tw-diff-path">{path}</span>
        <span className="tw-diff-spacer" />
        {versions !== null && !oneSided && (
          <>
            <span className="tw-merge-left" data-blocks={blocks}>
              {saved ? t("scm.merge.saved") : t("scm.merge.left", { count: blocks })}
            </span>
            <button type="button" className="tw-button tw-button-primary tw-button-small" data-action="saveResolution" onClick={() => void save()}>
              {t("scm.merge.save")}
            </button>
          </>
        )}
      </div>
      {problem !== null && <p className="tw-scm-empty">{problem}</p>}
      {versions !== null && oneSided && (
        <div className="tw-merge-one-sided" data-side={versions.current === null ? "current" : "incoming"}>
          <p>{t(versions.current === null ? "scm.merge.deletedCurrent" : "scm.merge.deletedIncoming", { path })}</p>
          <div className="tw-notice-buttons">
            <button type="button" className="tw-button tw-button-small" data-action="keepCurrent" onClick={() => void keepOrDelete(scm, path, "ours").then((ok) => ok && setSaved(true))}>
              {t("scm.merge.keepCurrent")}
            </button>
            <button type="button" className="tw-button tw-button-small" data-action="keepIncoming" onClick={() => void keepOrDelete(scm, path, "theirs").then((ok) => ok && setSaved(true))}>
              {t("scm.merge.keepIncoming")}
            </button>
            <button type="button" className="tw-button tw-button-small tw-button-danger" data-action="deleteFile" onClick={() => void keepOrDelete(scm, path, "delete").then((ok) => ok && setSaved(true))}>
              {t("scm.merge.deleteFile")}
            </button>
          </div>
        </div>
      )}
      {versions !== null && !oneSided && module !== null && (
        <>
          <Versions versions={versions} module={module} />
          <h3 className="tw-merge-heading">{t("scm.merge.result")}</h3>
          <Result
            text={versions.workingCopy ?? ""}
            module={module}
            onChange={(text, left) => {
              result.current = text;
              setBlocks(left);
              setSaved(false);
            }}
          />
        </>
      )}
    </div>
  );
}
