// A PDF in a tab: its pages one under another, drawn as they come near;
// zoom in and out or to the pane's width; find through its text. pdf.js
// loads with this chunk, the first time a PDF is shown.
import { useEffect, useRef, useState } from "react";
import { trace } from "../diagnostics";
import { t } from "../i18n";
import { assetUrl, fetchAsset, reasonOf } from "./assetFile";
import { type PdfFind, PdfPages } from "./pdfPages";

export default function PdfViewer({ vault, path, onUnreadable }: { vault: string; path: string; onUnreadable(reason: string): void }) {
  const host = useRef<HTMLDivElement>(null);
  const pages = useRef<PdfPages | null>(null);
  const [count, setCount] = useState(0);
  const [page, setPage] = useState(1);
  const [zoom, setZoom] = useState(1);
  const [query, setQuery] = useState("");
  const [found, setFound] = useState<PdfFind | null>(null);

  useEffect(() => {
    let cancelled = false;
    const started = performance.now();
    void assetUrl(vault, path)
      .then((url) => fetchAsset(url))
      .then((response) => response.arrayBuffer())
      .then(async (buffer) => {
        if (cancelled || host.current === null) return;
        const opened = await PdfPages.open(new Uint8Array(buffer), host.current);
        if (cancelled) return opened.destroy();
        pages.current = opened;
        setCount(opened.count);
        setZoom(opened.zoom);
        const ms = performance.now() - started;
        host.current.dataset.firstPageMs = String(Math.round(ms));
        trace("pdf.firstPage", { ms, pages: opened.count, bytes: buffer.byteLength });
      })
      .catch((error: unknown) => !cancelled && onUnreadable(t("viewer.pdfFailed", { reason: reasonOf(error) })));
    return () => {
      cancelled = true;
      pages.current?.destroy();
      pages.current = null;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [vault, path]);

  const zoomTo = (change: (pdf: PdfPages) => void) => {
    const pdf = pages.current;
    if (pdf === null) return;
    change(pdf);
    setZoom(pdf.zoom);
  };
  const find = async (step: 1 | -1) => {
    const pdf = pages.current;
    if (pdf === null) return;
    const from = found?.page === null || found === null ? pdf.visiblePage() : found.page + step;
    setFound(await pdf.find(query, from, step));
  };

  return (
    <div className="tw-viewer-pdf">
      <div className="tw-viewer-tools">
        <button type="button" className="tw-bar-button" data-action="zoom-out" aria-label={t("viewer.zoomOut")} onClick={() => zoomTo((p) => p.setScale(p.zoom / 1.2))}>
          −
        </button>
        <span className="tw-viewer-zoom" data-zoom={zoom.toFixed(2)}>
          {Math.round(zoom * 100)}%
        </span>
        <button type="button" className="tw-bar-button" data-action="zoom-in" aria-label={t("viewer.zoomIn")} onClick={() => zoomTo((p) => p.setScale(p.zoom * 1.2))}>
          +
        </button>
        <button type="button" className="tw-bar-button" data-action="fit-width" onClick={() => zoomTo((p) => p.fitWidth())}>
          {t("viewer.fitWidth")}
        </button>
        <span className="tw-viewer-page">{count > 0 ? t("viewer.page", { page, count }) : t("viewer.loading")}</span>
        <div className="tw-viewer-find" role="search">
          <input
            type="search"
            className="tw-dialog-input"
            name="find"
            placeholder={t("viewer.find")}
            value={query}
            onChange={(e) => {
              setQuery(e.target.value);
              setFound(null);
            }}
            onKeyDown={(e) => {
              if (e.key !== "Enter") return;
              e.preventDefault();
              void find(e.shiftKey ? -1 : 1);
            }}
          />
          {found !== null && (
            <span className="tw-viewer-matches" data-matches={found.matches}>
              {found.matches === 0 ? t("viewer.noMatch") : t("viewer.matches", { count: found.matches })}
            </span>
          )}
        </div>
      </div>
      <div
        className="tw-pdf"
        ref={host}
        onScroll={() => {
          const seen = pages.current?.visiblePage();
          if (seen !== undefined && seen !== page) setPage(seen);
        }}
      />
    </div>
  );
}
