// The vault file commands over an in-memory folder, with the native side's
// semantics: listings sorted by path bytes, hidden folders pruned by
// `listAll`, the `FsError` kinds, renames replacing silently, parents created
// on write. It counts calls and bytes read, and can be told to fail an
// operation on a path.
import { FsError, type EntryStat, type FsApi, type TextFileResult } from "@src/vault/model/fsApi";

interface File {
  bytes: Uint8Array;
  modifiedAt: number;
  createdAt?: number;
}

type Operation = keyof FsApi;

const encoder = new TextEncoder();
const decoder = new TextDecoder("utf-8", { fatal: true });

const SURROGATE = /[\ud800-\udfff]/;

// UTF-8 byte order: code-unit order, except where a surrogate pair is involved.
function byBytes(a: string, b: string): number {
  if (SURROGATE.test(a) || SURROGATE.test(b)) return Buffer.compare(Buffer.from(a), Buffer.from(b));
  return a < b ? -1 : a > b ? 1 : 0;
}

export class MemoryFs implements FsApi {
  readonly files = new Map<string, File>();
  readonly folders = new Set<string>();
  readonly calls: { op: Operation; path: string }[] = [];
  readonly trashed: string[] = [];
  bytesRead = 0;
  clock = 1_700_000_000_000;
  private failures: { op: Operation; path: (p: string) => boolean; error: FsError; once: boolean }[] = [];

  constructor(contents: Record<string, string> = {}) {
    for (const [path, text] of Object.entries(contents)) this.put(path, text);
  }

  // Test side: files as they are, written without counting.
  put(path: string, text: string, times: { modifiedAt?: number; createdAt?: number } = {}): void {
    this.addParents(path);
    this.files.set(path, { bytes: encoder.encode(text), modifiedAt: times.modifiedAt ?? this.clock, createdAt: times.createdAt });
  }

  text(path: string): string | undefined {
    const file = this.files.get(path);
    return file === undefined ? undefined : new TextDecoder().decode(file.bytes);
  }

  paths(): string[] {
    return [...this.files.keys()].sort(byBytes);
  }

  // Fails `op` on the path: every time, or only the next time with `once`.
  failOn(op: Operation, path: string | ((p: string) => boolean), error = new FsError("io", "injected failure"), once = false): void {
    this.failures.push({ op, path: typeof path === "string" ? (p) => p === path : path, error, once });
  }

  writesUnder(prefix: string): string[] {
    return this.calls.filter((c) => (c.op === "writeText" || c.op === "writeBinary") && c.path.startsWith(prefix)).map((c) => c.path);
  }

  count(op: Operation): number {
    return this.calls.filter((c) => c.op === op).length;
  }

  // The commands ------------------------------------------------------------

  async list(path?: string): Promise<EntryStat[]> {
    const folder = this.enter("list", path ?? "", path === undefined);
    if (folder !== "" && !this.folders.has(folder)) throw this.missing(folder);
    const direct = (p: string) => (folder === "" ? !p.includes("/") : p.startsWith(folder + "/") && !p.slice(folder.length + 1).includes("/"));
    const entries = [...this.folders].filter(direct).map((p) => this.statOf(p));
    entries.push(...[...this.files.keys()].filter(direct).map((p) => this.statOf(p)));
    return entries.sort((a, b) => byBytes(a.path, b.path));
  }

  async listAll(path?: string): Promise<EntryStat[]> {
    const folder = this.enter("listAll", path ?? "", path === undefined);
    if (folder !== "" && !this.folders.has(folder)) throw this.missing(folder);
    const below = (p: string) => (folder === "" ? p : p.startsWith(folder + "/") ? p.slice(folder.length + 1) : null);
    return [...this.files.keys()]
      .filter((p) => {
        const rest = below(p);
        return rest !== null && !rest.split("/").slice(0, -1).some((part) => part.startsWith("."));
      })
      .map((p) => this.statOf(p))
      .sort((a, b) => byBytes(a.path, b.path));
  }

  async stat(path: string): Promise<EntryStat | null> {
    const p = this.enter("stat", path);
    return this.has(p) ? this.statOf(p) : null;
  }

  async exists(path: string): Promise<boolean> {
    return this.has(this.enter("exists", path));
  }

  async readText(path: string): Promise<string> {
    return this.readOne(this.enter("readText", path));
  }

  async readTexts(paths: readonly string[]): Promise<TextFileResult[]> {
    this.calls.push({ op: "readTexts", path: paths.join("\n") });
    return paths.map((path) => {
      try {
        const p = this.guard(path);
        this.injected("readTexts", p);
        return { path, contents: this.readOne(p), error: null };
      } catch (error) {
        return { path, contents: null, error: (error as Error).message };
      }
    });
  }

  async writeText(path: string, contents: string): Promise<void> {
    this.write(this.enter("writeText", path), encoder.encode(contents));
  }

  async writeBinary(path: string, bytes: Uint8Array): Promise<void> {
    this.write(this.enter("writeBinary", path), bytes);
  }

  async createDirectory(path: string): Promise<void> {
    const p = this.enter("createDirectory", path);
    if (this.files.has(p)) throw new FsError("io", `File exists: ${p}`);
    this.addParents(p + "/x");
  }

  async rename(from: string, to: string): Promise<void> {
    const source = this.enter("rename", from);
    const target = this.guard(to);
    this.injected("rename", target);
    if (!this.has(source)) throw this.missing(source);
    if (this.folders.has(target) && [...this.files.keys(), ...this.folders].some((p) => p.startsWith(target + "/")))
      throw new FsError("io", `Directory not empty: ${target}`);
    if (this.files.has(source) && this.folders.has(target)) throw new FsError("io", `Is a directory: ${target}`);
    this.addParents(target);
    const move = <T>(map: Map<string, T>) => {
      for (const [p, value] of [...map]) {
        if (p === source || p.startsWith(source + "/")) {
          map.delete(p);
          map.set(target + p.slice(source.length), value);
        }
      }
    };
    move(this.files);
    const folders = new Map([...this.folders].map((p) => [p, true] as [string, boolean]));
    move(folders);
    this.folders.clear();
    for (const p of folders.keys()) this.folders.add(p);
  }

  async remove(path: string): Promise<void> {
    const p = this.enter("remove", path);
    if (!this.has(p)) throw new FsError("notFound", path);
    this.trashed.push(p);
    this.drop(p);
  }

  async deletePermanently(path: string): Promise<void> {
    const p = this.enter("deletePermanently", path);
    if (!this.has(p)) throw new FsError("notFound", path);
    this.drop(p);
  }

  // Inside ------------------------------------------------------------------

  private enter(op: Operation, path: string, root = false): string {
    this.calls.push({ op, path });
    const p = root ? "" : this.guard(path);
    this.injected(op, p);
    return p;
  }

  private injected(op: Operation, path: string): void {
    const failure = this.failures.find((f) => f.op === op && f.path(path));
    if (!failure) return;
    if (failure.once) this.failures = this.failures.filter((f) => f !== failure);
    throw failure.error;
  }

  private guard(path: string): string {
    if (path === "" || path.includes("\0") || path.startsWith("/") || path.includes("\\") || path.split("/").includes(".."))
      throw new FsError("invalidPath", `invalid path: ${path}`);
    return path.split("/").filter((part) => part !== "" && part !== ".").join("/");
  }

  private has(path: string): boolean {
    return this.files.has(path) || this.folders.has(path);
  }

  private missing(path: string): FsError {
    return new FsError("notFound", `not found: ${path}`);
  }

  private readOne(path: string): string {
    const file = this.files.get(path);
    if (file === undefined) {
      if (this.folders.has(path)) throw new FsError("io", `Is a directory: ${path}`);
      throw this.missing(path);
    }
    this.bytesRead += file.bytes.length;
    try {
      return decoder.decode(file.bytes);
    } catch {
      throw new FsError("io", `stream did not contain valid UTF-8: ${path}`);
    }
  }

  private write(path: string, bytes: Uint8Array): void {
    if (this.folders.has(path)) throw new FsError("io", `Is a directory: ${path}`);
    this.addParents(path);
    const old = this.files.get(path);
    this.clock += 1;
    this.files.set(path, { bytes, modifiedAt: this.clock, createdAt: old?.createdAt });
  }

  private addParents(path: string): void {
    const parts = path.split("/");
    for (let i = 1; i < parts.length; i++) {
      const folder = parts.slice(0, i).join("/");
      if (this.files.has(folder)) throw new FsError("io", `Not a directory: ${folder}`);
      this.folders.add(folder);
    }
  }

  private drop(path: string): void {
    for (const p of [...this.files.keys()]) if (p === path || p.startsWith(path + "/")) this.files.delete(p);
    for (const p of [...this.folders]) if (p === path || p.startsWith(path + "/")) this.folders.delete(p);
  }

  private statOf(path: string): EntryStat {
    const file = this.files.get(path);
    if (file === undefined) return { path, kind: "directory", size: 0, modifiedAt: this.clock };
    return {
      path,
      kind: "file",
      size: file.bytes.length,
      modifiedAt: file.modifiedAt,
      ...(file.createdAt !== undefined && file.createdAt > 0 ? { createdAt: file.createdAt } : {}),
    };
  }
}
