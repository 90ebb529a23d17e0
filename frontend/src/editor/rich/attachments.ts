// Pictures and files put into a note: where each goes (the vault's
// "attachmentFolderPath"), under a name no file has yet, and the Markdown
// that links it ("newLinkFormat", "useMarkdownLinks"). Writes of one vault
// run one after another, through the session's attachment queue.
import { type AttachmentSettings, attachmentFolderFor } from "../../vault/model/attachmentSettings";
import { baseName, joinPath, parentOf } from "../../vault/model/layout";
import { numberedName } from "../../vault/model/uniqueName";

const PICTURE = /\.(avif|bmp|gif|jpe?g|png|svg|webp)$/i;

export const isPicture = (name: string) => PICTURE.test(name);

// The path from the note's folder to `path`.
export function relativePath(fromFolder: string, path: string): string {
  const from = fromFolder === "" ? [] : fromFolder.split("/");
  const to = path.split("/");
  let same = 0;
  while (same < from.length && same < to.length - 1 && from[same] === to[same]) same += 1;
  return [...from.slice(same).map(() => ".."), ...to.slice(same)].join("/");
}

// How a link names the file, by the vault's setting: its name alone when no
// other file of the vault has it ("shortest"), the way from the note
// ("relative"), or its vault path ("absolute").
export function linkTarget(settings: AttachmentSettings, notePath: string, path: string, vaultFiles: readonly string[]): string {
  switch (settings.newLinkFormat) {
    case "relative":
      return relativePath(parentOf(notePath), path);
    case "absolute":
      return path;
    case "shortest": {
      const name = baseName(path);
      return new Set(vaultFiles.filter((file) => baseName(file) === name)).size <= 1 ? name : path;
    }
  }
}

const encodeDestination = (target: string) => target.split("/").map(encodeURIComponent).join("/");

export function attachmentLink(settings: AttachmentSettings, notePath: string, path: string, vaultFiles: readonly string[]): string {
  const target = linkTarget(settings, notePath, path, vaultFiles);
  const picture = isPicture(path);
  if (!settings.useMarkdownLinks) return `${picture ? "!" : ""}[[${target}]]`;
  const label = baseName(path).replace(/[[\]\\]/g, "\\$&");
  return `${picture ? "!" : ""}[${picture ? label.replace(/\.[^.]+$/, "") : label}](${encodeDestination(target)})`;
}

// The name of a pasted picture: its own, or "Pasted image" with the time.
export function pastedName(file: { name: string; type: string }, now: Date): string {
  const clean = file.name.replace(/[\\/:*?"<>|\u0000-\u001f]/g, "-").trim();
  if (clean !== "" && clean !== "image.png") return clean;
  const extension = /^image\/(png|jpeg|gif|webp|avif|bmp|svg\+xml)$/.exec(file.type)?.[1]?.replace("jpeg", "jpg").replace("svg+xml", "svg") ?? "png";
  const stamp = now.toISOString().replace(/[-:T]/g, "").slice(0, 14);
  return `Pasted image ${stamp}.${extension}`;
}

// The first free path for `name` in the attachment folder of the note.
export function freeAttachmentPath(settings: AttachmentSettings, notePath: string, name: string, taken: ReadonlySet<string>): string {
  const folder = attachmentFolderFor(settings, notePath);
  for (let n = 1; ; n++) {
    const path = joinPath(folder, numberedName(name, n));
    if (!taken.has(path)) return path;
  }
}
