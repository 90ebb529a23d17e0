// A diff tab: Git's diff of one file, inline or side by side, with the
// actions of its kind. The unstaged diff stages, discards or reverts a hunk
// or the chosen lines, and its working side is edited and saved like the
// note; the staged diff unstages; a commit's or a comparison's diff only
// shows. A binary file is named, not shown.
import { useEffect, useRef, useState, useSyncExternalStore } from "react";
import type { Text } from "@codemirror/state";
import { errorText } from "../../bridge";
import { t } from "../../i18n";
import { isMarkdown } from "../../vault/model/layout";
import type { TabViewProps } from "../../workspace/tabViews";
import { useStore } from "../../window/store";
import { settleWrites, stage, unstage } from "../actions";
import { scmOf, type Scm } from "../context";
import { type CutDirection, cutPatch } from "../patch/cut";
import { type DiffMode, readDiffMode, writeDiffMode } from "../settings";
import type { DiffEditor, HunkAction } from "./diffEditor";
import { type DiffSource, type LoadedDiff, loadDiff } from "./load";
import { choiceFromSelection, hunkPlaces } from "./model";

type EditorModule = typeof import("./diffEditor");
let editorModule: Promise<EditorModule> | null = null;
const loadDiffEditor = (): Promise<EditorModule> => (editorModule ??= import("./diffEditor"));

interface Kind {
  readonly hunkActions: readonly HunkAction[];
  readonly lineActions: readonly { id: string; label: string; direction: CutDirection; toIndex: boolean }[];
}

function kindOf(source: DiffSource): Kind {
  if (source.kind !== "working") return { hunkActions: [], lineActions: [] };
  if (source.staged)
    return {
      hunkActions: [{ id: "unstage", label: t("scm.diff.unstageHunk") }],
      lineActions: [{ id: "unstageLines", label: t("scm.diff.unstageLines"), direction: "revert", toIndex: true }],
    };
  return {
    hunkActions: [
      { id: "stage", label: t("scm.diff.stageHunk") },
      { id: "discard", label: t("scm.diff.discardHunk") },
    ],
    lineActions: [
      { id: "stageLines", label: t("scm.diff.stageLines"), direction: "stage", toIndex: true },
      { id: "revertLines", label: t("scm.diff.revertLines"), direction: "revert", toIndex: false },
    ],
  };
}

async function hunkAction(scm: Scm, source: DiffSource, header: string, action: string): Promise<boolean> {
  const { path } = source;
  if (action === "discard" && !(await scm.confirm(t("scm.diff.discardHunkTitle"), t("scm.diff.discardText"), t("scm.discard.confirm"), true))) return false;
  await settleWrites(scm);
  const command = action === "stage" ? "git_stage_hunk" : action === "unstage" ? "git_unstage_hunk" : "git_discard_hunk";
  const status = await scm.repository.change(command, { vault: scm.vault, path, header });
  if (status !== null && action === "discard") await scm.workspace.session.reload();
  return status !== null;
}

export function DiffView({ workspace, tab }: TabViewProps) {
  const source = tab.view.data as DiffSource;
  const scm = scmOf(workspace);
  const documents = workspace.session.documents;
  const host = useRef<HTMLDivElement>(null);
  const editor = useRef<DiffEditor | null>(null);
  const [loaded, setLoaded] = useState<LoadedDiff | null>(null);
  const [problem, setProblem] = useState<string | null>(null);
  const [mode, setMode] = useState<DiffMode>(readDiffMode);
  const [generation, setGeneration] = useState(0);
  const repository = useStore(scm.repository.state);
  const docs = useSyncExternalStore(documents.store.subscribe, documents.store.get);
  const doc = tab.view.document === undefined ? undefined : docs.get(tab.view.document);
  const kind = kindOf(source);
  const editable = tab.view.document !== undefined && loaded !== null && !loaded.diff.isBinary;
  const busy = repository.busy > 0 || doc?.unsaved === true || doc?.status === "saving";

  // Read again whenever the repository's status or the saved text changed.
  const statusKey = repository.status === null ? "" : `${repository.status.headCommitId}:${JSON.stringify(repository.status.entries.find((e) => e.path === source.path) ?? null)}`;
  useEffect(() => {
    let cancelled = false;
    loadDiff(scm.vault, workspace.session.fs, source).then(
      (next) => {
        if (cancelled) return;
        setLoaded(next);
        setProblem(null);
      },
      (error: unknown) => !cancelled && setProblem(errorText(error)),
    );
    return () => {
      cancelled = true;
    };
    // The source is the tab's own; a new status or save reads it again.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [statusKey, doc?.base, generation]);

  const latest = useRef({ loaded, source, kind });
  latest.current = { loaded, source, kind };

  // The editors: made once the diff is read (again after a change of layout).
  useEffect(() => {
    if (loaded === null || loaded.diff.isBinary) return;
    let cancelled = false;
    void loadDiffEditor().then((module) => {
      const parent = host.current;
      if (cancelled || parent === null) return;
      const shown = doc?.content.toString();
      editor.current = module.createDiffEditor({
        parent,
        mode,
        editable,
        markdown: isMarkdown(source.path),
        content: contentOf(loaded, shown),
        actions: kind.hunkActions,
        labels: { oldSide: t("scm.diff.oldSide"), newSide: t("scm.diff.newSide") },
        onAction: (header, action) => void hunkAction(scm, latest.current.source, header, action).then((done) => done && setGeneration((g) => g + 1)),
        onEdit: editable
          ? (text: Text) => {
              documents.edit(source.path, text);
              workspace.edited(tab.path);
            }
          : undefined,
      });
    });
    return () => {
      cancelled = true;
      editor.current?.destroy();
      editor.current = null;
    };
    // Made again only for a new layout, or once the first read came.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [mode, loaded === null, loaded?.diff.isBinary]);

  // New reads, and outside changes of the working text, reach the editors.
  useEffect(() => {
    if (loaded !== null) editor.current?.update(contentOf(loaded, doc?.content.toString()));
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [loaded, doc?.content]);

  const lineAction = async (action: Kind["lineActions"][number]) => {
    const current = latest.current.loaded;
    if (current?.file === null || current === null || editor.current === null) return;
    const selection = editor.current.selection();
    const patch = cutPatch(current.file, choiceFromSelection(current.file, selection.side, selection.spans), action.direction);
    if (patch === null) return workspace.notify("info", t("scm.diff.noLinesChosen"));
    if (action.id === "revertLines" && !(await scm.confirm(t("scm.diff.revertLinesTitle"), t("scm.diff.discardText"), t("scm.diff.revert"), true))) return;
    await settleWrites(scm);
    const status = await scm.repository.change("git_apply_patch", { vault: scm.vault, path: source.path, patch, toIndex: action.toIndex });
    if (status !== null && !action.toIndex) await workspace.session.reload();
    setGeneration((g) => g + 1);
  };

  const changeMode = (next: DiffMode) => {
    writeDiffMode(next);
    setMode(next);
  };

  const empty = loaded !== null && !loaded.diff.isBinary && loaded.file === null;
  const original = loaded?.diff.originalPath ?? null;
  return (
    <div className="tw-diff" data-path={source.path} data-kind={source.kind} data-staged={source.kind === "working" && source.staged} data-mode={mode} data-ready={loaded !== null} aria-busy={busy}>
      <div className="tw-diff-toolbar" role="toolbar" aria-label={tab.view.title}>
        <span className="tw-diff-path">
          {original !== null && original !== source.path ? `${original} → ${source.path}` : source.path}
        </span>
        {tab.view.readOnly && <span className="tw-diff-badge">{t("scm.diff.readOnly")}</span>}
        <span className="tw-diff-spacer" />
        {kind.lineActions.map((action) => (
          <button key={action.id} type="button" className="tw-button tw-button-small" data-action={action.id} disabled={busy || empty || loaded === null} onClick={() => void lineAction(action)}>
            {action.label}
          </button>
        ))}
        {source.kind === "working" && (
          <button
            type="button"
            className="tw-button tw-button-small"
            data-action={source.staged ? "unstageFile" : "stageFile"}
            disabled={busy}
            onClick={() => void (source.staged ? unstage(scm, [source.path]) : stage(scm, [source.path]))}
          >
            {t(source.staged ? "scm.diff.unstageFile" : "scm.diff.stageFile")}
          </button>
        )}
        <div className="tw-segmented" role="group" aria-label={t("scm.diff.layout")}>
          {(["inline", "split"] as const).map((m) => (
            <button key={m} type="button" aria-pressed={mode === m} data-mode={m} onClick={() => changeMode(m)}>
              {t(m === "inline" ? "scm.diff.inline" : "scm.diff.split")}
            </button>
          ))}
        </div>
      </div>
      {problem !== null && <p className="tw-diff-problem" role="alert">{problem}</p>}
      {loaded?.diff.isBinary && <p className="tw-diff-binary">{t("scm.diff.binary", { name: source.path })}</p>}
      {empty && <p className="tw-diff-empty">{t("scm.diff.noChanges")}</p>}
      {loaded === null && problem === null && <p className="tw-diff-loading">{t("scm.diff.loading")}</p>}
      <div className="tw-diff-editors" ref={host} hidden={loaded === null || loaded.diff.isBinary} />
    </div>
  );
}

// The texts the editors show: the new side is the working text the window
// holds (which is the disk text once saved); Git's hunks only while it is.
function contentOf(loaded: LoadedDiff, shown: string | undefined) {
  const b = shown ?? loaded.b;
  const fits = b === loaded.b;
  return {
    a: loaded.a,
    b,
    ranges: fits ? loaded.ranges : null,
    hunks: fits && loaded.file !== null && loaded.ranges !== null ? hunkPlaces(loaded.file) : [],
  };
}
