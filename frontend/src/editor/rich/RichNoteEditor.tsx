// One pane's rich editor for the note its active tab shows, loaded on first
// use, fed from the open documents and feeding them back; with its small
// bar: attach a file, pick an emoji. A board note is shown as its board.
import { Suspense, lazy, useEffect, useRef, useState, useSyncExternalStore } from "react";
import { errorText, invoke, invokeQuietly } from "../../bridge";
import { t } from "../../i18n";
import { attachBytes, importExternal } from "../../vault/attachmentImport";
import { readFrontMatter } from "../../vault/model/frontMatter";
import type { DocText } from "../../workspace/documents";
import type { EditorHandle, Workspace } from "../../workspace/workspace";
import { useSelected } from "../../window/store";
import type { RichEditorContext } from "./context";
import { EmojiPicker } from "./emoji/EmojiPicker";
import { recordLoaded } from "./lazy";
import { LinkTargets } from "./linkTargets";
import type { RichEditor } from "./richEditor";

const BoardView = lazy(() => import("./board/BoardView"));

type EditorModule = typeof import("./richEditor");
let editorModule: Promise<EditorModule> | null = null;
export const loadRichEditor = (): Promise<EditorModule> =>
  (editorModule ??= import("./richEditor").then((module) => {
    recordLoaded("richEditor");
    return module;
  }));

// How links in the note at `notePath` find notes and files of the vault.
export function editorContext(workspace: Workspace, notePath: string): RichEditorContext {
  const { session } = workspace;
  const vault = session.vault.id;
  const failed = (error: unknown): string[] => {
    workspace.notify("error", errorText(error));
    return [];
  };
  // The vault's notes and files as links find them, indexed again after each open.
  let indexed: { opened: unknown; notes: LinkTargets; files: LinkTargets } | null = null;
  const targets = () => {
    const opened = session.shown.get().opened;
    if (indexed?.opened !== opened)
      indexed = {
        opened,
        notes: new LinkTargets(opened?.notes.map((n) => n.path) ?? [], true),
        files: new LinkTargets([...(opened?.scan.attachments ?? []), ...(opened?.scan.unsupported ?? [])].map((e) => e.path), false),
      };
    return indexed;
  };
  return {
    resolveNote: (target) => targets().notes.find(notePath, target),
    resolveFile: (target) => targets().files.find(notePath, target),
    openNote: (path) => workspace.openNote(path, { permanent: true }),
    openOutside: (url) => invokeQuietly("open_url", { url }),
    assetUrl: (path) => invoke("fs_asset_url", { vault, path }),
    attachFiles: (files) => attachBytes(session, notePath, files).catch(failed),
    attachClipboardFiles: () =>
      invoke("fs_clipboard_files")
        .then((files) => importExternal(session, notePath, files))
        .catch(failed),
    notify: (kind, text) => workspace.notify(kind, text),
  };
}

export function RichNoteEditor(props: {
  path: string;
  workspace: Workspace;
  onHandle(handle: EditorHandle | null): void;
}) {
  const { path, workspace } = props;
  const documents = workspace.session.documents;
  // Whether the note is a board is read when it opens and when its text
  // comes from elsewhere, not on every keystroke: the pane is drawn again
  // only when the note's saved text changes.
  const saved = useSelected(documents.store, (docs) => {
    const doc = docs.get(path);
    return doc === undefined ? undefined : doc.unsaved ? null : doc.content;
  });
  const [board, setBoard] = useState(() => readFrontMatter(documents.get(path)?.content.toString() ?? "").board);
  const boardText = useRef(documents.get(path)?.content);
  useEffect(() => {
    if (saved !== undefined && saved !== null && saved !== boardText.current) setBoard(readFrontMatter(saved.toString()).board);
  }, [saved]);
  if (board && saved !== undefined)
    return (
      <BoardNoteEditor
        path={path}
        workspace={workspace}
        onEdit={(text) => {
          boardText.current = text;
        }}
      />
    );
  return <RichTextEditor {...props} />;
}

function BoardNoteEditor({ path, workspace, onEdit }: { path: string; workspace: Workspace; onEdit(text: DocText): void }) {
  const documents = workspace.session.documents;
  const docs = useSyncExternalStore(documents.store.subscribe, documents.store.get);
  const doc = docs.get(path);
  if (doc === undefined) return null;
  return (
    <div className="tw-note-editor tw-board-editor" data-path={path} data-style="board" data-ready="true">
      <Suspense fallback={<p className="tw-editor-loading">{t("editor.loading")}</p>}>
        <BoardView
          text={doc.content}
          onChange={(text) => {
            onEdit(text);
            documents.edit(path, text);
            workspace.edited(path);
          }}
        />
      </Suspense>
    </div>
  );
}

function RichTextEditor({
  path,
  workspace,
  onHandle,
}: {
  path: string;
  workspace: Workspace;
  onHandle(handle: EditorHandle | null): void;
}) {
  // The editor's chunk is asked for as the pane first renders, not a frame
  // later when the editor is made.
  void loadRichEditor();
  const documents = workspace.session.documents;
  const host = useRef<HTMLDivElement>(null);
  const editor = useRef<RichEditor | null>(null);
  const [ready, setReady] = useState(false);
  const [picking, setPicking] = useState(false);
  // What the pane draws of its note besides the editor: drawn again when
  // that changes, not for each edit. (While the editor has the focus, each
  // time the page's components are drawn costs a walk over the whole note.)
  const doc = useSelected(documents.store, (docs) => {
    const d = docs.get(path);
    return d === undefined ? undefined : { deleted: d.deleted, status: d.status, error: d.error };
  });

  useEffect(() => {
    let cancelled = false;
    let unfollow = () => {};
    void loadRichEditor().then((module) => {
      const parent = host.current;
      if (cancelled || parent === null) return;
      const current = documents.get(path);
      editor.current = module.createRichEditor({
        parent,
        text: current?.content.toString() ?? "",
        placeholder: t("editor.empty"),
        context: editorContext(workspace, path),
        place: workspace.placeOf(path),
        onChange(text) {
          documents.edit(path, text);
          workspace.edited(path);
        },
      });
      onHandle({
        focus: () => editor.current?.focus(),
        command: (command) => editor.current?.command(command) ?? false,
        place: () => editor.current?.place() ?? 0,
      });
      // The note's text as set elsewhere (another pane, the disk) is shown;
      // the editor's own edits come back as its own text and change nothing.
      let followed = current?.content;
      unfollow = documents.store.subscribe(() => {
        const content = documents.get(path)?.content;
        if (content === undefined || content === followed) return;
        followed = content;
        editor.current?.show(content);
      });
      setReady(true);
    });
    return () => {
      cancelled = true;
      unfollow();
      if (editor.current !== null) workspace.rememberPlace(path, editor.current.place());
      editor.current?.destroy();
      editor.current = null;
      onHandle(null);
      setReady(false);
    };
    // One editor per note shown; the callbacks are the workspace's own.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [path, documents]);

  const attach = async () => {
    try {
      const files = await invoke("fs_pick_external_files");
      const links = await importExternal(workspace.session, path, files);
      for (const link of links) editor.current?.insertMarkdown(link);
    } catch (error) {
      workspace.notify("error", errorText(error));
    }
  };

  const status = doc === undefined ? null : doc.deleted ? "deleted" : doc.status;
  return (
    <div className="tw-note-editor tw-rich-editor" data-path={path} data-status={status ?? ""} data-ready={ready} data-style="normal">
      {doc?.deleted && <p className="tw-editor-deleted" role="status">{t("editor.deleted")}</p>}
      {doc?.status === "failed" && doc.error !== null && (
        <p className="tw-editor-failed" role="alert">
          {t("editor.failed", { reason: doc.error })}
        </p>
      )}
      <div className="tw-rich-bar">
        <button type="button" className="tw-bar-button" data-action="attach" onClick={() => void attach()}>
          {t("richEditor.attachFile")}
        </button>
        <button type="button" className="tw-bar-button" data-action="emoji" aria-expanded={picking} onClick={() => setPicking(!picking)}>
          {t("richEditor.emoji")}
        </button>
        {picking && (
          <EmojiPicker
            onPick={(emoji) => {
              setPicking(false);
              editor.current?.insertText(emoji);
            }}
            onClose={() => setPicking(false)}
          />
        )}
      </div>
      {!ready && <p className="tw-editor-loading">{t("editor.loading")}</p>}
      <div className="tw-rich-host" ref={host} />
    </div>
  );
}
