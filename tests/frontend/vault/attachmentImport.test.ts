// Pasted pictures saved into a vault: each in the attachment folder the
// vault's setting names, under a name no file has, linked by its settings;
// two pastes at once take their turns and never the same name; a failed
// write fails its paste and writes nothing else.
import { File as NodeFile } from "node:buffer";
import { attachBytes } from "@src/vault/attachmentImport";
import type { VaultSession } from "@src/vault/session";
import { SerialQueue } from "@src/vault/writeQueue";
import { MemoryFs } from "@support/memoryFs";

function session(fs: MemoryFs): VaultSession {
  return { fs, attachments: new SerialQueue(), reload: async () => {}, vault: { id: "v" } } as unknown as VaultSession;
}

const png = (name: string) => new NodeFile([new Uint8Array([137, 80, 78, 71])], name, { type: "image/png" }) as unknown as File;
const at = new Date(Date.UTC(2024, 4, 6, 7, 8, 9));

describe("pasted pictures", () => {
  it("go where the vault's setting says, linked by its settings", async () => {
    const fs = new MemoryFs({
      ".tarnwick/attachments.json": JSON.stringify({ attachmentFolderPath: "./img", useMarkdownLinks: true, newLinkFormat: "relative" }),
      "Trips/Rome.md": "",
    });
    expect(await attachBytes(session(fs), "Trips/Rome.md", [png("image.png")], at)).toEqual(["![Pasted image 20240506070809](img/Pasted%20image%2020240506070809.png)"]);
    expect([...(fs.files.get("Trips/img/Pasted image 20240506070809.png")?.bytes ?? [])]).toEqual([137, 80, 78, 71]);
  });

  it("pasted at once take their turns and never one name", async () => {
    const fs = new MemoryFs({ "Note.md": "" });
    const s = session(fs);
    const [a, b] = await Promise.all([attachBytes(s, "Note.md", [png("image.png")], at), attachBytes(s, "Note.md", [png("image.png")], at)]);
    expect([...a, ...b].sort()).toEqual(["![[Pasted image 20240506070809 2.png]]", "![[Pasted image 20240506070809.png]]"]);
    expect(fs.paths().filter((p) => p.endsWith(".png"))).toHaveLength(2);
  });

  it("that fail to be written fail the paste", async () => {
    const fs = new MemoryFs({ "Note.md": "" });
    fs.failOn("writeBinary", () => true);
    await expect(attachBytes(session(fs), "Note.md", [png("shot.png")], at)).rejects.toThrow("injected failure");
    expect(fs.paths()).toEqual(["Note.md"]);
  });
});
