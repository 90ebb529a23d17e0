// Renaming and moving notes and folders. Markdown notes that move to another
// depth keep their links into the root "Attachments" folder working: a
// relative target that climbed to the root from the old place climbs from the
// new one. The moved notes' entries follow them.
import { VaultModelError } from "./errors";
import type { FsApi } from "./fsApi";
import { contentHash } from "./hash";
import { ATTACHMENTS_FOLDER, baseName, isAtOrUnder, isMarkdown, joinPath } from "./layout";
import { checkName } from "./names";
import { checkNotReserved, inAttachmentsFolder, normalizeFolder, normalizePath } from "./paths";
import { readAllEntries, writeEntry } from "./entries";
import { replaceMarkdownTargets } from "./links";

const depthOf = (path: string) => path.split("/").length - 1;

export function rewriteAttachmentLinks(text: string, oldDepth: number, newDepth: number): string {
  if (oldDepth === newDepth) return text;
  const oldPrefix = "../".repeat(oldDepth) + ATTACHMENTS_FOLDER + "/";
  const newPrefix = "../".repeat(newDepth) + ATTACHMENTS_FOLDER + "/";
  return replaceMarkdownTargets(text, (target) =>
    target.startsWith(oldPrefix) ? newPrefix + target.slice(oldPrefix.length) : null,
  );
}

async function checkedMove(fs: FsApi, from: string, to: string): Promise<[string, string]> {
  const source = normalizePath(from);
  const target = normalizePath(to);
  checkNotReserved(source);
  checkNotReserved(target);
  if (source.split("/")[0] === source && inAttachmentsFolder(source))
    throw new VaultModelError("reservedVaultPath", `${source} cannot be moved`);
  if (inAttachmentsFolder(target) && !inAttachmentsFolder(source))
    throw new VaultModelError("reservedVaultPath", `nothing can be moved into ${ATTACHMENTS_FOLDER}`);
  checkName(baseName(target));
  if (await fs.exists(target)) throw new VaultModelError("itemAlreadyExists", target);
  if (!(await fs.exists(source))) throw new VaultModelError("itemNotFound", source);
  return [source, target];
}

export async function renameItem(fs: FsApi, from: string, to: string): Promise<void> {
  const [source, target] = await checkedMove(fs, from, to);
  const moved = (await readAllEntries(fs)).filter((e) => e.relativePath !== undefined && isAtOrUnder(e.relativePath, source));
  const markdown = moved.filter((e) => isMarkdown(e.relativePath as string)).map((e) => e.relativePath as string);
  const texts = new Map<string, string>();
  if (markdown.length > 0)
    for (const r of await fs.readTexts(markdown)) if (r.contents !== null) texts.set(r.path, r.contents);
  await fs.rename(source, target);
  for (const entry of moved) {
    const oldPath = entry.relativePath as string;
    const newPath = target + oldPath.slice(source.length);
    const text = texts.get(oldPath);
    let hash = entry.lastContentHash;
    if (text !== undefined) {
      const rewritten = rewriteAttachmentLinks(text, depthOf(oldPath), depthOf(newPath));
      if (rewritten !== text) {
        await fs.writeText(newPath, rewritten);
        hash = contentHash(rewritten);
      }
    }
    await writeEntry(fs, { ...entry, relativePath: newPath, ...(hash === undefined ? {} : { lastContentHash: hash }) });
  }
}

// Moves each item into `folder`; items whose name is taken there stay where
// they are and are answered.
export async function moveItems(fs: FsApi, paths: readonly string[], folder: string): Promise<string[]> {
  const skipped: string[] = [];
  for (const path of paths) {
    const target = joinPath(normalizeFolder(folder), baseName(path));
    if (await fs.exists(target)) {
      skipped.push(baseName(path));
      continue;
    }
    await renameItem(fs, path, target);
  }
  return skipped;
}
