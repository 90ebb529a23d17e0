// A note's metadata, one file per note under ".tarnwick/metadata/": its id,
// creation time, favourite and pin, and where it was last seen with which
// content hash. Written with its keys sorted, without optional keys that have
// no value.
import { isRecord, jsonFileText, parseJson } from "./jsonFile";
import { readTime, timeText } from "./times";

export const CREATION_SOURCES = ["frontMatter", "app", "birthTime", "modifiedTime", "firstSeen"] as const;
export type CreationSource = (typeof CREATION_SOURCES)[number];

export interface NoteMetadata {
  readonly id: string;
  readonly createdAt: number;
  readonly createdAtSource?: CreationSource;
  readonly favorite: boolean;
  readonly fileDocumentIdentifier?: string;
  readonly lastContentHash?: string;
  readonly lastOpenedAt?: number;
  readonly locked: boolean;
  readonly pinned?: boolean;
  readonly relativePath?: string;
}

const optionalText = (value: unknown) => (typeof value === "string" ? value : undefined);

// The entry, or null for a file without a text id.
export function readMetadata(text: string): NoteMetadata | null {
  const value = parseJson(text);
  if (!isRecord(value) || typeof value.id !== "string") return null;
  const source = (CREATION_SOURCES as readonly unknown[]).includes(value.createdAtSource)
    ? (value.createdAtSource as CreationSource)
    : undefined;
  return withoutAbsent({
    id: value.id,
    createdAt: readTime(value.createdAt),
    createdAtSource: source,
    favorite: value.favorite === true,
    fileDocumentIdentifier: optionalText(value.fileDocumentIdentifier),
    lastContentHash: optionalText(value.lastContentHash),
    lastOpenedAt: value.lastOpenedAt === undefined || value.lastOpenedAt === null ? undefined : readTime(value.lastOpenedAt),
    locked: value.locked === true,
    pinned: typeof value.pinned === "boolean" ? value.pinned : undefined,
    relativePath: optionalText(value.relativePath),
  });
}

function withoutAbsent<T extends object>(record: T): T {
  return Object.fromEntries(Object.entries(record).filter(([, v]) => v !== undefined)) as T;
}

export function metadataText(entry: NoteMetadata): string {
  const file: Record<string, unknown> = {
    createdAt: timeText(entry.createdAt),
    createdAtSource: entry.createdAtSource,
    favorite: entry.favorite,
    fileDocumentIdentifier: entry.fileDocumentIdentifier,
    id: entry.id,
    lastContentHash: entry.lastContentHash,
    lastOpenedAt: entry.lastOpenedAt === undefined ? undefined : timeText(entry.lastOpenedAt),
    locked: entry.locked,
    pinned: entry.pinned,
    relativePath: entry.relativePath,
  };
  return jsonFileText(withoutAbsent(file));
}
