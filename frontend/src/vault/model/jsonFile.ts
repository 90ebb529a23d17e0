// The vault's own files are JSON with two-space indentation and a final line
// feed, written whole; a folder of one-record files is read in one call.
import { type EntryStat, type FsApi, FsError } from "./fsApi";
import { type FileRead, type FileReads, splitReads } from "./reuse";

export const jsonFileText = (value: unknown) => JSON.stringify(value, null, 2) + "\n";

// The parsed text, or undefined when it is no JSON.
export function parseJson(text: string): unknown {
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}

export const isRecord = (value: unknown): value is Record<string, unknown> =>
  typeof value === "object" && value !== null && !Array.isArray(value);

// The records of the ".json" files directly in `folder`, in listing order: a
// missing folder holds none, and a file `read` refuses (null) is skipped.
export async function readRecordFolder<T>(fs: FsApi, folder: string, read: (text: string) => T | null): Promise<T[]> {
  return (await readRecordFiles(fs, folder, read, null, Date.now)).records;
}

// The same, taking over from `before` (an earlier call's `reads`) the records
// of files unchanged since; `reads` holds every file read whole, for the next
// call.
export async function readRecordFiles<T>(
  fs: FsApi,
  folder: string,
  read: (text: string) => T | null,
  before: FileReads<T | null> | null,
  now: () => number,
): Promise<{ records: T[]; reads: Map<string, FileRead<T | null>> }> {
  let files: EntryStat[];
  try {
    files = await fs.list(folder);
  } catch (error) {
    if (error instanceof FsError && error.kind === "notFound") return { records: [], reads: new Map() };
    throw error;
  }
  const stats = files.filter((f) => f.kind === "file" && f.path.toLowerCase().endsWith(".json"));
  const { read: toRead, kept } = splitReads(stats, before);
  const readAt = now();
  const results = toRead.length === 0 ? [] : await fs.readTexts(toRead.map((f) => f.path));
  const reads = kept;
  results.forEach((r, i) => {
    if (r.contents !== null) reads.set(r.path, { stat: toRead[i], readAt, value: read(r.contents) });
  });
  const records = stats.flatMap((f) => {
    const record = reads.get(f.path)?.value ?? null;
    return record === null ? [] : [record];
  });
  return { records, reads };
}
