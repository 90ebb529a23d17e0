// Files put into a note, saved into the vault: bytes given by the page
// (pasted or dropped) with `fs_write_binary`, and files picked or copied
// outside with `fs_import_external_file`. All writes of one vault go through
// its attachment queue, one after another; each takes a path no file has.
import type { ExternalFile } from "../commands";
import { invoke } from "../bridge";
import { attachmentLink, freeAttachmentPath, pastedName } from "../editor/rich/attachments";
import { loadAttachmentSettings } from "./model/attachmentSettings";
import type { VaultSession } from "./session";

// One file, by the vault's settings as they are now, in the vault's turn.
function attachOne(session: VaultSession, notePath: string, name: string, write: (path: string) => Promise<void>): Promise<string> {
  return session.attachments.run(async () => {
    const settings = (await loadAttachmentSettings(session.fs)).settings;
    const taken = new Set((await session.fs.listAll()).map((entry) => entry.path));
    const path = freeAttachmentPath(settings, notePath, name, taken);
    await write(path);
    return attachmentLink(settings, notePath, path, [...taken, path]);
  });
}

export async function attachBytes(session: VaultSession, notePath: string, files: readonly File[], now = new Date()): Promise<string[]> {
  const links: string[] = [];
  for (const file of files) {
    const bytes = new Uint8Array(await file.arrayBuffer());
    links.push(await attachOne(session, notePath, pastedName(file, now), (path) => session.fs.writeBinary(path, bytes)));
  }
  if (files.length > 0) await session.reload();
  return links;
}

export async function importExternal(session: VaultSession, notePath: string, files: readonly ExternalFile[]): Promise<string[]> {
  const links: string[] = [];
  for (const file of files)
    links.push(
      await attachOne(session, notePath, file.fileName, (destination) =>
        invoke("fs_import_external_file", { vault: session.vault.id, source: file.id, destination }).then(() => {}),
      ),
    );
  if (files.length > 0) await session.reload();
  return links;
}
