// The vault's own files are JSON with two-space indentation and a final line
// feed, written whole; a folder of one-record files is read in one call.
import { type FsApi, FsError } from "./fsApi";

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
  let files;
  try {
    files = await fs.list(folder);
  } catch (error) {
    if (error instanceof FsError && error.kind === "notFound") return [];
    throw error;
  }
  const paths = files.filter((f) => f.kind === "file" && f.path.toLowerCase().endsWith(".json")).map((f) => f.path);
  if (paths.length === 0) return [];
  return (await fs.readTexts(paths)).flatMap((r) => {
    const record = r.contents === null ? null : read(r.contents);
    return record === null ? [] : [record];
  });
}
