// The vault's attachment settings, ".tarnwick/attachments.json". A value of
// the wrong type or outside its list reads as its default; keys this page
// does not know are kept and written back unchanged.
import type { FsApi } from "./fsApi";
import { isRecord, jsonFileText, parseJson } from "./jsonFile";
import { ATTACHMENT_SETTINGS_PATH, joinPath, parentOf } from "./layout";

export interface AttachmentSettings {
  readonly attachmentFolderPath: string;
  readonly newLinkFormat: "shortest" | "relative" | "absolute";
  readonly useMarkdownLinks: boolean;
  readonly alwaysUpdateLinks: boolean;
  readonly showUnsupportedFiles: boolean;
  readonly promptDelete: boolean;
  readonly trashOption: "system" | "local" | "none";
  readonly deleteUnlinkedAttachments: "always" | "ask" | "never";
}

export const DEFAULT_ATTACHMENT_SETTINGS: AttachmentSettings = {
  attachmentFolderPath: "/",
  newLinkFormat: "shortest",
  useMarkdownLinks: false,
  alwaysUpdateLinks: false,
  showUnsupportedFiles: false,
  promptDelete: true,
  trashOption: "system",
  deleteUnlinkedAttachments: "ask",
};

// The settings with the whole object they were read from.
export interface AttachmentSettingsFile {
  readonly settings: AttachmentSettings;
  readonly raw: Readonly<Record<string, unknown>>;
}

function oneOf<T extends string>(value: unknown, allowed: readonly T[], fallback: T): T {
  return allowed.includes(value as T) ? (value as T) : fallback;
}

const bool = (value: unknown, fallback: boolean) => (typeof value === "boolean" ? value : fallback);

export function readAttachmentSettings(text: string | null): AttachmentSettingsFile {
  const value = text === null ? undefined : parseJson(text);
  const raw = isRecord(value) ? value : {};
  const d = DEFAULT_ATTACHMENT_SETTINGS;
  return {
    raw,
    settings: {
      attachmentFolderPath: typeof raw.attachmentFolderPath === "string" ? raw.attachmentFolderPath : d.attachmentFolderPath,
      newLinkFormat: oneOf(raw.newLinkFormat, ["shortest", "relative", "absolute"], d.newLinkFormat),
      useMarkdownLinks: bool(raw.useMarkdownLinks, d.useMarkdownLinks),
      alwaysUpdateLinks: bool(raw.alwaysUpdateLinks, d.alwaysUpdateLinks),
      showUnsupportedFiles: bool(raw.showUnsupportedFiles, d.showUnsupportedFiles),
      promptDelete: bool(raw.promptDelete, d.promptDelete),
      trashOption: oneOf(raw.trashOption, ["system", "local", "none"], d.trashOption),
      deleteUnlinkedAttachments: oneOf(raw.deleteUnlinkedAttachments, ["always", "ask", "never"], d.deleteUnlinkedAttachments),
    },
  };
}

export function attachmentSettingsText(file: AttachmentSettingsFile, settings: AttachmentSettings): string {
  return jsonFileText({ ...file.raw, ...settings });
}

// The folder new attachments of the note at `notePath` go to ("" is the root).
export function attachmentFolderFor(settings: AttachmentSettings, notePath: string): string {
  const setting = settings.attachmentFolderPath;
  const noteFolder = parentOf(notePath);
  if (setting === "/" || setting === "") return "";
  if (setting === "./" || setting === ".") return noteFolder;
  if (setting.startsWith("./")) {
    const name = setting.slice(2).replace(/^\/+|\/+$/g, "") || "Attachments";
    return joinPath(noteFolder, name);
  }
  return setting.replace(/^\/+|\/+$/g, "") || "Attachments";
}

// The settings file as it is now; the defaults when it cannot be read.
export async function loadAttachmentSettings(fs: Pick<FsApi, "readText">): Promise<AttachmentSettingsFile> {
  return readAttachmentSettings(await fs.readText(ATTACHMENT_SETTINGS_PATH).catch(() => null));
}

// Replaces the known keys in the file as it is now, keeping the others.
export async function writeAttachmentSettings(fs: Pick<FsApi, "readText" | "writeText">, settings: AttachmentSettings): Promise<void> {
  const current = await loadAttachmentSettings(fs);
  await fs.writeText(ATTACHMENT_SETTINGS_PATH, attachmentSettingsText(current, settings));
}
