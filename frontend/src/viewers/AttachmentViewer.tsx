// The viewer a tab shows for an attachment: a picture, a PDF, audio or
// video; "Open in Default App" over each; a file that cannot be read says so.
import { Suspense, lazy, useState } from "react";
import { invokeQuietly } from "../bridge";
import { t } from "../i18n";
import { baseName } from "../vault/model/layout";
import { MediaViewer } from "./MediaViewer";
import { PictureViewer } from "./PictureViewer";
import { viewerKind } from "./kinds";

const PdfViewer = lazy(() => import("./PdfViewer"));

export function AttachmentViewer({ vault, path }: { vault: string; path: string }) {
  const [unreadable, setUnreadable] = useState<string | null>(null);
  const kind = viewerKind(path);
  const name = baseName(path);
  return (
    <div className="tw-viewer" data-path={path} data-kind={kind} data-state={unreadable === null ? "shown" : "unreadable"}>
      <header className="tw-viewer-bar">
        <span className="tw-viewer-name">{name}</span>
        <button type="button" className="tw-bar-button" data-action="open-default" onClick={() => invokeQuietly("fs_open_attachment", { vault, path })}>
          {t("viewer.openInDefaultApp")}
        </button>
      </header>
      {unreadable !== null ? (
        <p className="tw-viewer-unreadable" role="alert">
          {t("viewer.unreadable", { name, reason: unreadable })}
        </p>
      ) : kind === "picture" ? (
        <PictureViewer key={path} vault={vault} path={path} name={name} onUnreadable={setUnreadable} />
      ) : kind === "pdf" ? (
        <Suspense fallback={<p className="tw-viewer-loading">{t("viewer.loading")}</p>}>
          <PdfViewer key={path} vault={vault} path={path} onUnreadable={setUnreadable} />
        </Suspense>
      ) : kind === "audio" || kind === "video" ? (
        <MediaViewer key={path} vault={vault} path={path} kind={kind} onUnreadable={setUnreadable} />
      ) : (
        <p className="tw-viewer-unreadable">{t("viewer.unreadable", { name, reason: "no viewer" })}</p>
      )}
    </div>
  );
}
