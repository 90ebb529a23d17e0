// The rename journal's entries (".tarnwick/journal/") and the trash records
// (".tarnwick/Trash/.records/"), with the first layout's names read too.
import { isRecord, jsonFileText, parseJson } from "./jsonFile";
import { readTime } from "./times";

export interface RenameJournalEntry {
  readonly id: string;
  readonly operation: "rename";
  readonly startedAt: number;
  readonly from: string;
  readonly to: string;
  // Each file's full text before the rename, by its path before the rename.
  readonly backups: Readonly<Record<string, string>>;
}

export interface TrashRecord {
  readonly id: string;
  readonly originalPath: string;
  readonly archivedPath: string;
  readonly isDirectory: boolean;
  readonly archivedAt: number;
  readonly affectedNoteIds: readonly string[];
  readonly affectedNotePaths: Readonly<Record<string, string>>;
}

const textMap = (value: unknown): Record<string, string> =>
  isRecord(value) ? Object.fromEntries(Object.entries(value).filter(([, v]) => typeof v === "string")) as Record<string, string> : {};

export function readJournalEntry(text: string): RenameJournalEntry | null {
  const value = parseJson(text);
  if (!isRecord(value) || typeof value.id !== "string" || typeof value.from !== "string") return null;
  return {
    id: value.id,
    operation: "rename",
    startedAt: readTime(value.startedAt),
    from: value.from,
    to: typeof value.to === "string" ? value.to : value.from,
    backups: textMap(value.backups),
  };
}

export const journalEntryText = (entry: RenameJournalEntry) =>
  jsonFileText({
    id: entry.id,
    operation: entry.operation,
    startedAt: entry.startedAt,
    from: entry.from,
    to: entry.to,
    backups: entry.backups,
  });

// A path as the first layout wrote it too: {"rawValue": path}.
function pathOf(value: unknown): string | undefined {
  if (typeof value === "string") return value;
  if (isRecord(value) && typeof value.rawValue === "string") return value.rawValue;
  return undefined;
}

export function readTrashRecord(text: string): TrashRecord | null {
  const value = parseJson(text);
  if (!isRecord(value) || typeof value.id !== "string") return null;
  const archivedPath = pathOf(value.archivedPath);
  if (archivedPath === undefined) return null;
  const ids = value.affectedNoteIds ?? value.affectedDocumentIDs;
  const paths = isRecord(value.affectedNotePaths) ? value.affectedNotePaths : value.affectedDocumentPaths;
  const affectedNotePaths: Record<string, string> = {};
  if (isRecord(paths))
    for (const [id, path] of Object.entries(paths)) {
      const text = pathOf(path);
      if (text !== undefined) affectedNotePaths[id] = text;
    }
  return {
    id: value.id,
    originalPath: pathOf(value.originalPath) ?? archivedPath,
    archivedPath,
    isDirectory: value.isDirectory === true,
    archivedAt: readTime(value.archivedAt),
    affectedNoteIds: Array.isArray(ids) ? ids.filter((id): id is string => typeof id === "string") : [],
    affectedNotePaths,
  };
}

export const trashRecordText = (record: TrashRecord) =>
  jsonFileText({
    id: record.id,
    originalPath: record.originalPath,
    archivedPath: record.archivedPath,
    isDirectory: record.isDirectory,
    archivedAt: record.archivedAt,
    affectedNoteIds: record.affectedNoteIds,
    affectedNotePaths: record.affectedNotePaths,
  });
