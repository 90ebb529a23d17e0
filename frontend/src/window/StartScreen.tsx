// The start screen and vault picker: the vaults this window knows of (open
// one with a click, rename or forget it), "Open Vault Folder…" and "Create
// Vault…", and what the last vault asked for answered (a refusal, or the offer
// to make a plain folder a vault); the application's version and system under
// them.
import { cloneRepository } from "../hosting/clone";
import { pagePrompts } from "../hosting/prompts";
import { useState } from "react";
import type { VaultHandle } from "../commands";
import { t } from "../i18n";
import { NameDialog, type NameRequest } from "./NameDialog";
import { shortenedPath } from "./paths";
import {
  adoptVault,
  createVault,
  dismissNotice,
  forgetKnownVault,
  openVaultFolder,
  renameKnownVault,
} from "./picker";
import type { WindowState } from "./start";

interface StartScreenProps {
  state: WindowState;
  onOpen(vault: VaultHandle): void;
}

export function StartScreen({ state, onOpen }: StartScreenProps) {
  const [asking, setAsking] = useState<NameRequest | null>(null);
  const nameOf = (vault: VaultHandle) => state.names[vault.id] ?? vault.displayName;
  const askCreate = () =>
    setAsking({
      title: t("picker.createTitle"),
      prompt: t("picker.createPrompt"),
      label: t("picker.nameLabel"),
      initial: "",
      confirm: t("picker.continue"),
      answer: (name) => void createVault(name),
    });
  const askRename = (vault: VaultHandle) =>
    setAsking({
      title: t("picker.renameTitle"),
      label: t("picker.renameLabel"),
      initial: nameOf(vault),
      confirm: t("picker.save"),
      answer: (name) => void renameKnownVault(vault, name),
    });
  return (
    <main className="tw-start">
      <h1 className="tw-start-title">Tarnwick</h1>
      {state.problem !== null && <p className="tw-start-error">{state.problem}</p>}
      <div className="tw-start-actions">
        <button type="button" className="tw-button tw-button-primary" data-action="open-folder" onClick={() => void openVaultFolder()}>
          {t("picker.openFolder")}
        </button>
        <button type="button" className="tw-button" data-action="create-vault" onClick={askCreate}>
          {t("picker.createVault")}
        </button>
        <button type="button" className="tw-button" data-action="clone-repository" onClick={() => void cloneRepository(pagePrompts)}>
          {t("hosting.cloneAction")}
        </button>
      </div>
      {state.notice !== null && state.notice.text !== "" && (
        <section className="tw-notice" role="alert">
          {state.notice.about !== null && (
            <p className="tw-notice-about">
              <span className="tw-vault-name">{nameOf(state.notice.about)}</span>{" "}
              <span className="tw-vault-location">{shortenedPath(state.notice.about.location, state.home)}</span>
            </p>
          )}
          <p className="tw-notice-text">{state.notice.text}</p>
          <div className="tw-notice-buttons">
            {state.notice.adopt && state.notice.about !== null && (
              <button
                type="button"
                className="tw-button tw-button-primary"
                data-action="adopt"
                onClick={() => state.notice?.about && void adoptVault(state.notice.about)}
              >
                {t("picker.makeVault")}
              </button>
            )}
            <button type="button" className="tw-button" data-action="dismiss" onClick={dismissNotice}>
              {t("picker.dismiss")}
            </button>
          </div>
        </section>
      )}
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
                  <span className="tw-vault-name">{nameOf(vault)}</span>
                  <span className="tw-vault-location">{shortenedPath(vault.location, state.home)}</span>
                </button>
                <span className="tw-vault-tools">
                  <button type="button" className="tw-link-button" data-action="rename" onClick={() => askRename(vault)}>
                    {t("picker.rename")}
                  </button>
                  <button type="button" className="tw-link-button" data-action="forget" onClick={() => forgetKnownVault(vault)}>
                    {t("picker.forget")}
                  </button>
                </span>
              </li>
            ))}
          </ul>
        )}
      </section>
      <footer className="tw-start-footer" data-os-version={state.osVersion ?? ""}>
        {[state.version && `Tarnwick ${state.version}`, state.osVersion].filter(Boolean).join(" · ")}
      </footer>
      {asking !== null && <NameDialog request={asking} onClose={() => setAsking(null)} />}
    </main>
  );
}
