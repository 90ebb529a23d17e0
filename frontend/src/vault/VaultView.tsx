// The vault shown in this window. The workspace (note list, editors) takes
// this place; until then the window names its vault, where it lives, how many
// notes it holds and which could not be read.
import { useSyncExternalStore } from "react";
import type { VaultHandle } from "../commands";
import { t } from "../i18n";
import { shortenedPath } from "../window/paths";
import type { ShownVault, VaultSession } from "./session";

const nothing: ShownVault = { opened: null, trash: [], problem: null };
const noSubscription = () => () => {};

export function VaultView({ vault, home, session, onLeave }: { vault: VaultHandle; home: string | null; session: VaultSession | null; onLeave(): void }) {
  const shown = useSyncExternalStore(session?.shown.subscribe ?? noSubscription, session?.shown.get ?? (() => nothing));
  const opened = shown.opened;
  const name = opened?.manifest.displayName ?? vault.displayName;
  const failed = opened?.notes.filter((note) => note.text === null) ?? [];
  return (
    <main className="tw-vault" data-vault-id={vault.id} data-loaded={opened !== null}>
      <header className="tw-vault-header">
        <div>
          <h1 className="tw-vault-title">{name}</h1>
          <p className="tw-start-note">{shortenedPath(vault.location, home)}</p>
        </div>
        <button type="button" className="tw-button" data-action="leave" onClick={onLeave}>
          {t("start.knownVaults")}
        </button>
      </header>
      {shown.problem !== null && <p className="tw-start-error">{t("vault.openFailed", { reason: shown.problem })}</p>}
      {opened === null ? (
        <p className="tw-vault-count" aria-busy="true">
          {t("vault.opening", { name })}
        </p>
      ) : (
        <p className="tw-vault-count" data-notes={opened.notes.length}>
          {t("vault.notes", { count: opened.notes.length })}
          {shown.trash.length > 0 && <span className="tw-start-note"> · {t("vault.inTrash", { count: shown.trash.length })}</span>}
        </p>
      )}
      {failed.length > 0 && (
        <section className="tw-vault-failed">
          <h2 className="tw-start-heading">{t("vault.failedNotes")}</h2>
          <ul>
            {failed.map((note) => (
              <li key={note.path}>
                <span className="tw-vault-failed-path">{note.path}</span> <span className="tw-start-note">{note.error}</span>
              </li>
            ))}
          </ul>
        </section>
      )}
    </main>
  );
}
