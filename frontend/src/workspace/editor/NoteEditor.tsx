// One pane's editor for the note its active tab shows: the source editor,
// loaded on first use, fed from the open documents and feeding them back.
// The pane shows whether the note is saved, and why not.
import { useEffect, useRef, useState, useSyncExternalStore } from "react";
import { t } from "../../i18n";
import type { OpenDocuments } from "../documents";
import type { EditorHandle } from "../workspace";
import type { EditorView } from "@codemirror/view";
import type { SourceEditor } from "./sourceEditor";

type EditorModule = typeof import("./sourceEditor");
let editorModule: Promise<EditorModule> | null = null;
export const loadSourceEditor = (): Promise<EditorModule> => (editorModule ??= import("./sourceEditor"));

export function NoteEditor({
  path,
  documents,
  initialPlace,
  onEdit,
  onHandle,
  onClose,
  onView,
}: {
  path: string;
  documents: OpenDocuments;
  // Where the cursor starts, asked when the editor is made (after the
  // editor it replaces has closed and told its place).
  initialPlace?(): number | undefined;
  onEdit(path: string): void;
  onHandle(handle: EditorHandle | null): void;
  // Where the cursor was when the editor closed.
  onClose?(place: number): void;
  // The editor once made; what it answers is called when it goes.
  onView?(view: EditorView): () => void;
}) {
  const host = useRef<HTMLDivElement>(null);
  const editor = useRef<SourceEditor | null>(null);
  const [ready, setReady] = useState(false);
  const docs = useSyncExternalStore(documents.store.subscribe, documents.store.get);
  const doc = docs.get(path);

  useEffect(() => {
    let cancelled = false;
    let detach = () => {};
    void loadSourceEditor().then((module) => {
      const parent = host.current;
      if (cancelled || parent === null) return;
      const current = documents.get(path);
      editor.current = module.createSourceEditor({
        parent,
        text: (current?.content.toString() ?? "") as string,
        placeholder: t("editor.empty"),
        place: initialPlace?.(),
        onChange(text) {
          documents.edit(path, text);
          onEdit(path);
        },
      });
      onHandle({
        openFind: () => editor.current?.openFind(),
        focus: () => editor.current?.focus(),
        command: (command) => editor.current?.command(command) ?? false,
        place: () => editor.current?.place() ?? 0,
      });
      detach = onView?.(editor.current.view) ?? detach;
      setReady(true);
    });
    return () => {
      cancelled = true;
      detach();
      if (editor.current !== null) onClose?.(editor.current.place());
      editor.current?.destroy();
      editor.current = null;
      onHandle(null);
      setReady(false);
    };
    // One editor per note shown; the callbacks are the workspace's own.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [path, documents]);

  useEffect(() => {
    if (ready && doc !== undefined) editor.current?.show(doc.content as string);
  }, [ready, doc?.content]);

  const status = doc === undefined ? null : doc.deleted ? "deleted" : doc.status;
  return (
    <div className="tw-note-editor" data-style="markdown" data-path={path} data-status={status ?? ""} data-ready={ready}>
      {doc?.deleted && <p className="tw-editor-deleted" role="status">{t("editor.deleted")}</p>}
      {doc?.status === "failed" && doc.error !== null && (
        <p className="tw-editor-failed" role="alert">
          {t("editor.failed", { reason: doc.error })}
        </p>
      )}
      {!ready && <p className="tw-editor-loading">{t("editor.loading")}</p>}
      <div className="tw-source-editor" ref={host} />
    </div>
  );
}
