// Where the vault keeps its own files, and what a file is by its extension.

export const HIDDEN_FOLDER = ".tarnwick";
export const MANIFEST_PATH = ".tarnwick/vault.json";
export const FIRST_LAYOUT_MARK = ".tarnwick/documents.json";
export const METADATA_FOLDER = ".tarnwick/metadata";
export const ATTACHMENT_SETTINGS_PATH = ".tarnwick/attachments.json";
export const JOURNAL_FOLDER = ".tarnwick/journal";
export const TRASH_FOLDER = ".tarnwick/Trash";
export const TRASH_RECORDS_FOLDER = ".tarnwick/Trash/.records";
export const ATTACHMENT_TRASH_FOLDER = ".trash";
export const ATTACHMENTS_FOLDER = "Attachments";

export const metadataPath = (noteId: string) => `${METADATA_FOLDER}/${noteId.toLowerCase()}.json`;
export const journalPath = (entryId: string) => `${JOURNAL_FOLDER}/${entryId.toLowerCase()}.json`;
export const trashRecordPath = (recordId: string) => `${TRASH_RECORDS_FOLDER}/${recordId.toLowerCase()}.json`;

const NOTE_EXTENSIONS = new Set(["md", "markdown", "txt"]);
const MARKDOWN_EXTENSIONS = new Set(["md", "markdown"]);
const ATTACHMENT_EXTENSIONS = new Set([
  "avif", "bmp", "gif", "jpeg", "jpg", "png", "svg", "webp",
  "flac", "m4a", "mp3", "ogg", "wav",
  "webm", "3gp", "mkv", "mov", "mp4", "ogv",
  "pdf",
]);

export const baseName = (path: string) => path.slice(path.lastIndexOf("/") + 1);
export const parentOf = (path: string) => (path.includes("/") ? path.slice(0, path.lastIndexOf("/")) : "");
export const joinPath = (folder: string, name: string) => (folder === "" ? name : `${folder}/${name}`);

// The text after the last "." of the name, in lower case; none for a name
// whose only "." is its first character.
export function extensionOf(path: string): string {
  const name = baseName(path);
  const dot = name.lastIndexOf(".");
  return dot <= 0 ? "" : name.slice(dot + 1).toLowerCase();
}

export type FileKind = "note" | "attachment" | "unsupported";

export function fileKind(path: string): FileKind {
  const extension = extensionOf(path);
  if (NOTE_EXTENSIONS.has(extension)) return "note";
  if (ATTACHMENT_EXTENSIONS.has(extension)) return "attachment";
  return "unsupported";
}

export const isMarkdown = (path: string) => MARKDOWN_EXTENSIONS.has(extensionOf(path));

// Paths in code-unit order, whatever the locale.
export const comparePaths = (a: string, b: string) => (a < b ? -1 : a > b ? 1 : 0);
export const byPath = (a: { readonly path: string }, b: { readonly path: string }) => comparePaths(a.path, b.path);

// Whether `path` is `folder` or lies below it.
export const isAtOrUnder = (path: string, folder: string) => path === folder || path.startsWith(folder + "/");
