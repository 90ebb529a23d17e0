// The start screen: the vaults this window knows of, each opened with one
// click, with the application's version and system under them.
import type { VaultHandle } from "../commands";
import { t } from "../i18n";
import { shortenedPath } from "./paths";
import type { WindowState } from "./start";

interface StartScreenProps {
  state: WindowState;
  onOpen(vault: VaultHandle): void;
}

export function StartScreen({ state, onOpen }: StartScreenProps) {
  return (
    <main className="tw-start">
      <h1 className="tw-start-title">Tarnwick</h1>
      {state.problem !== null && <p className="tw-start-error">{state.problem}</p>}
      <section className="tw-start-vaults" aria-labelledby="tw-start-vaults-title">
        <h2 id="tw-start-vaults-title" className="tw-start-heading">
          {t("start.knownVaults")}
        </h2>
        {state.known.length === 0 ? (
          <p className="tw-start-note">{t("start.noVaults")}</p>
        ) : (
          <ul className="tw-vault-list">
            {state.known.map((vault) => (
              <li key={vault.id} className="tw-vault-item" data-vault-id={vault.id}>
                <button type="button" className="tw-vault-open" onClick={() => onOpen(vault)}>
                  <span className="tw-vault-name">{vault.displayName}</span>
                  <span className="tw-vault-location">{shortenedPath(vault.location, state.home)}</span>
                </button>
              </li>
            ))}
          </ul>
        )}
      </section>
      <footer className="tw-start-footer" data-os-version={state.osVersion ?? ""}>
        {[state.version && `Tarnwick ${state.version}`, state.osVersion].filter(Boolean).join(" · ")}
      </footer>
    </main>
  );
}
