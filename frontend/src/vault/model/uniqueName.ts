// A free name in a folder: the name itself, else with " 2", " 3" and so on
// inserted before its extension.
import type { FsApi } from "./fsApi";
import { baseName, joinPath, parentOf } from "./layout";

export function numberedName(name: string, n: number): string {
  if (n === 1) return name;
  const dot = name.lastIndexOf(".");
  return dot <= 0 ? `${name} ${n}` : `${name.slice(0, dot)} ${n}${name.slice(dot)}`;
}

// The first free path for `name` in `folder`.
export async function freePath(fs: FsApi, folder: string, name: string): Promise<string> {
  for (let n = 1; ; n++) {
    const path = joinPath(folder, numberedName(name, n));
    if (!(await fs.exists(path))) return path;
  }
}

export const freePathBeside = (fs: FsApi, path: string) => freePath(fs, parentOf(path), baseName(path));
