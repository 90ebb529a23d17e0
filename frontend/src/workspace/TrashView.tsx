// The vault's own trash: its items newest first, each restored (where it was,
// or to a folder picked), or deleted for good; the whole trash emptied after
// a question.
import { currentLanguage, t } from "../i18n";
import type { TrashRecord } from "../vault/model/records";
import { baseName, parentOf } from "../vault/model/layout";
import type { Workspace } from "./workspace";

export function TrashView({ workspace, items, vaultName }: { workspace: Workspace; items: readonly TrashRecord[]; vaultName: string }) {
  const when = new Intl.DateTimeFormat(currentLanguage(), { dateStyle: "medium", timeStyle: "short" });
  return (
    <section className="tw-trash" aria-label={t("trash.title")}>
      <header className="tw-trash-header">
        <h2 className="tw-trash-title">{t("trash.title")}</h2>
        <button type="button" className="tw-button" data-action="empty-trash" disabled={items.length === 0} onClick={() => void workspace.emptyTrash()}>
          {t("trash.empty")}
        </button>
      </header>
      {items.length === 0 ? (
        <p className="tw-library-empty">{t("trash.nothing")}</p>
      ) : (
        <ul className="tw-trash-items">
          {items.map((record) => (
            <li key={record.id} className="tw-trash-item" data-record={record.id} data-original={record.originalPath}>
              <div className="tw-trash-what">
                <span className="tw-trash-name">{baseName(record.originalPath)}</span>
                <span className="tw-start-note">
                  {t("trash.from", { folder: parentOf(record.originalPath) || vaultName })} ·{" "}
                  {t("trash.trashedAt", { when: when.format(record.archivedAt) })}
                </span>
              </div>
              <div className="tw-trash-actions">
                <button type="button" className="tw-button" data-action="restore" onClick={() => void workspace.restore(record, false)}>
                  {t("trash.restore")}
                </button>
                <button type="button" className="tw-button" data-action="restore-to" onClick={() => void workspace.restore(record, true)}>
                  {t("trash.restoreTo")}
                </button>
                <button type="button" className="tw-link-button" data-action="delete" onClick={() => void workspace.deleteForGood(record)}>
                  {t("trash.delete")}
                </button>
              </div>
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}
