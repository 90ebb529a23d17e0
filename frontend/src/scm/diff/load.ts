// What a diff tab compares, read from the repository: Git's patch of the
// file and the two whole texts it was made from (the index, the last commit,
// a revision, the working file). A text that does not exist on a side is
// empty there.
import type { FileDiff } from "../../commands";
import { GitError } from "../../bridge";
import { callGit } from "../../git/call";
import type { FsApi } from "../../vault/model/fsApi";
import { FsError } from "../../vault/model/fsApi";
import { type FilePatch, parsePatch } from "../patch/parse";
import { type TextRange, patchRanges } from "./model";

export type DiffSource =
  | { readonly kind: "working"; readonly path: string; readonly staged: boolean }
  | { readonly kind: "revision"; readonly path: string; readonly reference: string }
  | { readonly kind: "between"; readonly path: string; readonly from: string; readonly to: string };

export interface LoadedDiff {
  readonly diff: FileDiff;
  readonly file: FilePatch | null; // null when nothing changed
  readonly a: string;
  readonly b: string;
  readonly ranges: readonly TextRange[] | null;
}

// The file's text in a revision; "" where the revision has no such file (or
// there is no commit yet).
async function atRevision(vault: string, path: string, reference: string): Promise<string> {
  try {
    return await callGit("git_file_contents", { vault, path, reference });
  } catch (error) {
    if (error instanceof GitError && (error.code === "badRevision" || error.code === "noCommitsYet")) return "";
    throw error;
  }
}

async function working(fs: FsApi, path: string): Promise<string> {
  try {
    return await fs.readText(path);
  } catch (error) {
    if (error instanceof FsError && error.kind === "notFound") return "";
    throw error;
  }
}

async function sides(vault: string, fs: FsApi, source: DiffSource): Promise<[FileDiff, string, string]> {
  const { path } = source;
  if (source.kind === "working") {
    const diff = await callGit("git_diff", { vault, path, staged: source.staged });
    if (diff.isBinary) return [diff, "", ""];
    const index = await callGit("git_index_contents", { vault, path });
    if (source.staged) return [diff, await atRevision(vault, path, "HEAD"), index];
    return [diff, index, await working(fs, path)];
  }
  if (source.kind === "revision") {
    const diff = await callGit("git_diff_in_revision", { vault, path, reference: source.reference });
    if (diff.isBinary) return [diff, "", ""];
    return [diff, await atRevision(vault, path, `${source.reference}^`), await atRevision(vault, path, source.reference)];
  }
  const diff = await callGit("git_diff_between", { vault, path, from: source.from, to: source.to });
  if (diff.isBinary) return [diff, "", ""];
  const b = source.to === "WORKTREE" ? await working(fs, path) : await atRevision(vault, path, source.to);
  return [diff, await atRevision(vault, path, source.from), b];
}

// Reads the diff; when the file changed between the reads (the texts no
// longer fit the patch) it reads once more.
export async function loadDiff(vault: string, fs: FsApi, source: DiffSource): Promise<LoadedDiff> {
  let loaded: LoadedDiff | null = null;
  for (let attempt = 0; attempt < 2; attempt++) {
    const [diff, a, b] = await sides(vault, fs, source);
    const file = diff.isBinary ? null : (parsePatch(diff.patch)[0] ?? null);
    const ranges = file === null ? [] : patchRanges(file, a, b);
    loaded = { diff, file, a, b, ranges };
    if (ranges !== null) break;
  }
  return loaded as LoadedDiff;
}
