// "Contact Us…": where to write, with the version and the system to mention,
// which the sheet can copy.
import { useState } from "react";
import { t } from "../i18n";
import "./commands.css";

export function ContactSheet({
  version,
  osVersion,
  onWrite,
  onCopy,
  onClose,
}: {
  version: string | null;
  osVersion: string | null;
  onWrite(): void;
  onCopy(details: string): Promise<void>;
  onClose(): void;
}) {
  const [copied, setCopied] = useState(false);
  const details = [
    t("contact.version", { version: version ?? t("contact.unknown") }),
    t("contact.system", { system: osVersion ?? t("contact.unknown") }),
  ];
  return (
    <div className="tw-dialog-backdrop" onMouseDown={(e) => e.target === e.currentTarget && onClose()}>
      <div className="tw-dialog tw-contact" role="dialog" aria-modal="true" aria-labelledby="tw-contact-title" onKeyDown={(e) => e.key === "Escape" && onClose()}>
        <h2 id="tw-contact-title" className="tw-dialog-title">
          {t("contact.title")}
        </h2>
        <p className="tw-dialog-text">{t("contact.text")}</p>
        <ul className="tw-contact-details">
          {details.map((line) => (
            <li key={line}>{line}</li>
          ))}
        </ul>
        <div className="tw-dialog-buttons">
          <button type="button" className="tw-button" data-action="copy" onClick={() => void onCopy(details.join("\n")).then(() => setCopied(true), () => {})}>
            {copied ? t("contact.copied") : t("contact.copy")}
          </button>
          <button type="button" className="tw-button" data-action="close" onClick={onClose}>
            {t("contact.close")}
          </button>
          <button type="button" className="tw-button" data-action="write" autoFocus onClick={onWrite}>
            {t("contact.write")}
          </button>
        </div>
      </div>
    </div>
  );
}
