// How a link in a note finds its note or file among the vault's paths: the
// target beside the note, then from the vault's root (a note also by its
// title, the path without its extension), then by name anywhere, ignoring
// case; the first path in the vault's order wins. The paths are indexed once
// per open of the vault: a long note has hundreds of links, a vault
// thousands of paths.
import { baseName, joinPath, parentOf } from "../../vault/model/layout";

const withoutExtension = (name: string) => name.replace(/\.(md|markdown|txt)$/i, "");

function normalPath(path: string): string {
  const parts: string[] = [];
  for (const part of path.split("/")) {
    if (part === "" || part === ".") continue;
    if (part === "..") parts.pop();
    else parts.push(part);
  }
  return parts.join("/");
}

function firstIndex(keys: Iterable<[string, number]>): Map<string, number> {
  const index = new Map<string, number>();
  for (const [key, i] of keys) if (!index.has(key)) index.set(key, i);
  return index;
}

export class LinkTargets {
  private readonly exact: Map<string, number>;
  private readonly titled: Map<string, number>;
  private readonly named: Map<string, number>;

  // `byTitle`: notes, found also without their extension.
  constructor(
    private readonly paths: readonly string[],
    private readonly byTitle: boolean,
  ) {
    this.exact = firstIndex(paths.map((p, i) => [p, i]));
    this.titled = firstIndex(byTitle ? paths.map((p, i) => [withoutExtension(p), i]) : []);
    this.named = firstIndex(paths.map((p, i) => [(byTitle ? withoutExtension(baseName(p)) : baseName(p)).toLowerCase(), i]));
  }

  find(notePath: string, target: string): string | null {
    const clean = target.trim();
    if (clean === "") return null;
    for (const candidate of [normalPath(joinPath(parentOf(notePath), clean)), normalPath(clean)]) {
      const found = Math.min(this.exact.get(candidate) ?? Infinity, this.byTitle ? (this.titled.get(candidate) ?? Infinity) : Infinity);
      if (found !== Infinity) return this.paths[found];
    }
    const named = this.named.get(clean.toLowerCase());
    return named === undefined ? null : this.paths[named];
  }
}
