// One Reader file shown with the rich editor's rendering, read-only: the
// editor's chunk loaded on first use, the text replaced when a newer one is
// read.
import { useEffect, useRef, useState } from "react";
import { t } from "../i18n";
import { loadRichEditor } from "../editor/rich/RichNoteEditor";
import type { RichEditor } from "../editor/rich/richEditor";
import { readerContext } from "./readerContext";

export function ReaderDocument({ id, text, notify }: { id: string; text: string; notify(kind: "info" | "error", text: string): void }) {
  const host = useRef<HTMLDivElement>(null);
  const editor = useRef<RichEditor | null>(null);
  const [ready, setReady] = useState(false);
  useEffect(() => {
    let cancelled = false;
    void loadRichEditor().then((module) => {
      if (cancelled || host.current === null) return;
      editor.current = module.createRichEditor({
        parent: host.current,
        text,
        placeholder: "",
        readOnly: true,
        context: readerContext(id, notify),
        onChange: () => {},
      });
      setReady(true);
    });
    return () => {
      cancelled = true;
      editor.current?.destroy();
      editor.current = null;
      setReady(false);
    };
    // One rendering per file; a new text is shown below.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [id]);
  useEffect(() => {
    if (ready) editor.current?.show(text);
  }, [ready, text]);
  return (
    <div className="tw-reader-document tw-rich-editor" data-ready={ready} data-id={id}>
      {!ready && <p className="tw-editor-loading">{t("editor.loading")}</p>}
      <div className="tw-rich-host" ref={host} />
    </div>
  );
}
