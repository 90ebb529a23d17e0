// Attachments: the vault's own settings in ".tarnwick/attachments.json",
// read when the tab shows and written back whole (unknown keys kept) after
// each change; the vault then opens again so its views use them.
import { useEffect, useState } from "react";
import { errorText } from "../../bridge";
import { t } from "../../i18n";
import { type AttachmentSettings, loadAttachmentSettings, writeAttachmentSettings } from "../../vault/model/attachmentSettings";
import type { VaultSession } from "../../vault/session";
import { Choice, Flag } from "../controls";

type FolderKind = "root" | "note" | "beside" | "fixed";

function folderKind(path: string): FolderKind {
  if (path === "/" || path === "") return "root";
  if (path === "./" || path === ".") return "note";
  return path.startsWith("./") ? "beside" : "fixed";
}

function folderName(path: string): string {
  const kind = folderKind(path);
  if (kind === "beside") return path.slice(2);
  return kind === "fixed" ? path : "";
}

function folderPath(kind: FolderKind, name: string): string {
  const trimmed = name.trim().replace(/^\/+|\/+$/g, "");
  if (kind === "root") return "/";
  if (kind === "note") return "./";
  if (kind === "beside") return `./${trimmed || "Attachments"}`;
  return trimmed || "Attachments";
}

export function AttachmentsTab({ session }: { session: VaultSession | null }) {
  const [settings, setSettings] = useState<AttachmentSettings | null>(null);
  const [problem, setProblem] = useState<string | null>(null);
  useEffect(() => {
    if (session === null) return;
    let live = true;
    void loadAttachmentSettings(session.fs).then((file) => live && setSettings(file.settings));
    return () => {
      live = false;
    };
  }, [session]);
  if (session === null) return <p className="tw-dialog-text">{t("settings.attachments.noVault")}</p>;
  if (settings === null) return <p className="tw-dialog-text">{t("settings.attachments.loading")}</p>;

  const change = (next: Partial<AttachmentSettings>) => {
    const changed = { ...settings, ...next };
    setSettings(changed);
    session.attachments
      .run(() => writeAttachmentSettings(session.fs, changed))
      .then(
        () => {
          setProblem(null);
          return session.reload();
        },
        (error: unknown) => setProblem(t("settings.attachments.saveFailed", { reason: errorText(error) })),
      );
  };
  const kind = folderKind(settings.attachmentFolderPath);
  return (
    <>
      {problem !== null && <p className="tw-start-error" role="alert">{problem}</p>}
      <Choice
        name="attachmentFolder"
        label={t("settings.attachments.folder")}
        value={kind}
        options={[
          ["root", t("settings.attachments.folderRoot")],
          ["note", t("settings.attachments.folderNote")],
          ["beside", t("settings.attachments.folderBeside")],
          ["fixed", t("settings.attachments.folderFixed")],
        ]}
        onChange={(next) => change({ attachmentFolderPath: folderPath(next, folderName(settings.attachmentFolderPath)) })}
      />
      {(kind === "beside" || kind === "fixed") && (
        <label className="tw-setting" data-setting="attachmentFolderName">
          <span>{t("settings.attachments.folderName")}</span>
          <input
            className="tw-dialog-input"
            name="attachmentFolderName"
            defaultValue={folderName(settings.attachmentFolderPath)}
            onBlur={(e) => change({ attachmentFolderPath: folderPath(kind, e.target.value) })}
          />
        </label>
      )}
      <Choice
        name="newLinkFormat"
        label={t("settings.attachments.newLinkFormat")}
        value={settings.newLinkFormat}
        options={[
          ["shortest", t("settings.attachments.linkShortest")],
          ["relative", t("settings.attachments.linkRelative")],
          ["absolute", t("settings.attachments.linkAbsolute")],
        ]}
        onChange={(newLinkFormat) => change({ newLinkFormat })}
      />
      <Flag name="useMarkdownLinks" label={t("settings.attachments.useMarkdownLinks")} checked={settings.useMarkdownLinks} onChange={(useMarkdownLinks) => change({ useMarkdownLinks })} />
      <Flag name="alwaysUpdateLinks" label={t("settings.attachments.alwaysUpdateLinks")} checked={settings.alwaysUpdateLinks} onChange={(alwaysUpdateLinks) => change({ alwaysUpdateLinks })} />
      <Flag
        name="showUnsupportedFiles"
        label={t("settings.attachments.showUnsupportedFiles")}
        checked={settings.showUnsupportedFiles}
        onChange={(showUnsupportedFiles) => change({ showUnsupportedFiles })}
      />
      <Flag name="promptDelete" label={t("settings.attachments.promptDelete")} checked={settings.promptDelete} onChange={(promptDelete) => change({ promptDelete })} />
      <Choice
        name="trashOption"
        label={t("settings.attachments.trashOption")}
        value={settings.trashOption}
        options={[
          ["system", t("settings.attachments.trashSystem")],
          ["local", t("settings.attachments.trashLocal")],
          ["none", t("settings.attachments.trashNone")],
        ]}
        onChange={(trashOption) => change({ trashOption })}
      />
      <Choice
        name="deleteUnlinkedAttachments"
        label={t("settings.attachments.deleteUnlinked")}
        value={settings.deleteUnlinkedAttachments}
        options={[
          ["always", t("settings.attachments.unlinkedAlways")],
          ["ask", t("settings.attachments.unlinkedAsk")],
          ["never", t("settings.attachments.unlinkedNever")],
        ]}
        onChange={(deleteUnlinkedAttachments) => change({ deleteUnlinkedAttachments })}
      />
    </>
  );
}
