// The Reader: its files down the side (a missing one marked), the chosen
// one shown read-only with its actions: refresh, import into the vault,
// replace when missing, close; and "Open File…".
import { useEffect } from "react";
import { errorText, inDesktopShell } from "../bridge";
import { t } from "../i18n";
import { useStore } from "../window/store";
import "./reader.css";
import { ReaderDocument } from "./ReaderDocument";
import { activate, activeEntry, closeReaderFile, pickReaderFile, reader, refreshReader, replaceMissing } from "./reader";

type Tell = (kind: "info" | "error", text: string) => void;

// Files changed outside are read again whenever the window gets the focus.
export function useReaderRefreshOnFocus(): void {
  useEffect(() => {
    const focused = () => void refreshReader();
    window.addEventListener("focus", focused);
    return () => window.removeEventListener("focus", focused);
  }, []);
}

export function ReaderView({ notify, onImport }: { notify: Tell; onImport: ((id: string) => void) | null }) {
  const state = useStore(reader);
  const entry = activeEntry(state);
  const attempt = (run: () => Promise<unknown>) => void run().catch((error: unknown) => notify("error", errorText(error)));
  return (
    <section className="tw-reader" aria-label={t("reader.title")}>
      <nav className="tw-reader-files">
        <header className="tw-reader-files-header">
          <h2 className="tw-reader-heading">{t("reader.title")}</h2>
          <button
            type="button"
            className="tw-bar-button"
            data-action="open-file"
            disabled={!inDesktopShell()}
            title={inDesktopShell() ? undefined : t("reader.needsDesktop")}
            onClick={() => attempt(pickReaderFile)}
          >
            {t("reader.openFile")}
          </button>
        </header>
        <ul className="tw-reader-list">
          {state.entries.map((e) => (
            <li key={e.id}>
              <button
                type="button"
                className={`tw-reader-item${e.id === state.active ? " tw-selected" : ""}`}
                data-id={e.id}
                data-state={e.state}
                title={e.path}
                onClick={() => activate(e.id)}
              >
                <span className="tw-reader-item-title">{e.title}</span>
                {e.state === "missing" && <span className="tw-badge tw-badge-warning">{t("reader.missing")}</span>}
              </button>
            </li>
          ))}
        </ul>
      </nav>
      <div className="tw-reader-main">
        {entry === null ? (
          <p className="tw-reader-nothing">{t("reader.nothing")}</p>
        ) : (
          <>
            <header className="tw-reader-bar">
              <div className="tw-reader-name">
                <h2 className="tw-reader-title">{entry.title}</h2>
                <p className="tw-reader-path">{entry.path}</p>
              </div>
              <div className="tw-reader-actions">
                <button type="button" className="tw-bar-button" data-action="refresh" onClick={() => attempt(refreshReader)}>
                  {t("reader.refresh")}
                </button>
                <button
                  type="button"
                  className="tw-bar-button"
                  data-action="import"
                  disabled={onImport === null || entry.file === null}
                  title={onImport === null ? t("reader.openVaultFirst") : undefined}
                  onClick={() => onImport?.(entry.id)}
                >
                  {t("reader.importIntoVault")}
                </button>
                <button type="button" className="tw-bar-button" data-action="close-file" aria-label={t("reader.closeFile", { title: entry.title })} onClick={() => closeReaderFile(entry.id)}>
                  {t("reader.close")}
                </button>
              </div>
            </header>
            {entry.state === "missing" && (
              <div className="tw-workspace-notice tw-notice-error" role="alert">
                <p className="tw-notice-text">{t("reader.missingText", { path: entry.path })}</p>
                <button type="button" className="tw-link-button" data-action="replace" onClick={() => attempt(() => replaceMissing(entry.id))}>
                  {t("reader.replace")}
                </button>
              </div>
            )}
            {entry.file !== null && <ReaderDocument key={entry.id} id={entry.id} text={entry.file.body} notify={notify} />}
          </>
        )}
      </div>
    </section>
  );
}
