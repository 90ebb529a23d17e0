// Deleting an attachment where the vault's setting sends it: the system
// Trash (else the vault's ".trash"), the vault's ".trash", or nowhere.
import type { FsApi } from "./fsApi";
import { ATTACHMENT_TRASH_FOLDER, baseName } from "./layout";
import type { AttachmentSettings } from "./attachmentSettings";
import { freePath } from "./uniqueName";

async function toLocalTrash(fs: FsApi, path: string): Promise<string> {
  if (!(await fs.exists(ATTACHMENT_TRASH_FOLDER))) await fs.createDirectory(ATTACHMENT_TRASH_FOLDER);
  const target = await freePath(fs, ATTACHMENT_TRASH_FOLDER, baseName(path));
  await fs.rename(path, target);
  return target;
}

export async function deleteAttachment(fs: FsApi, path: string, option: AttachmentSettings["trashOption"]): Promise<void> {
  if (option === "none") return fs.deletePermanently(path);
  if (option === "local") {
    await toLocalTrash(fs, path);
    return;
  }
  try {
    await fs.remove(path);
  } catch {
    await toLocalTrash(fs, path);
  }
}
