// The text the note commands act on, over an in-memory vault: whether there
// is one is known without writing out the open note (the command context
// asks on every key press), and taking it gives the unsaved text.
import { MemoryFs } from "@support/memoryFs";
import { MockBridge } from "@support/mockBridge";
import { commandContext } from "@src/commands/context";
import { currentText, textShown } from "@src/export/actions";
import { openVaultSession } from "@src/vault/session";
import { Workspace } from "@src/workspace/workspace";

const MANIFEST = JSON.stringify({ displayName: "Notes", vaultID: "v", schemaVersion: 2 });

async function workspaceOf(files: Record<string, string>) {
  new MockBridge();
  const fs = new MemoryFs({ ".tarnwick/vault.json": MANIFEST, ...files });
  const session = await openVaultSession({ id: "v1", displayName: "Notes", location: "/n" }, fs, false);
  await session.firstOpen;
  return new Workspace(session);
}

// An editor's text that counts how often it is written out.
function countedText(text: string) {
  const counted = { writes: 0, toString: () => (counted.writes++, text) };
  return counted;
}

beforeEach(() => localStorage.clear());

describe("the text the note commands act on", () => {
  it("is known to be there without writing out the note; taking it writes it once", async () => {
    const workspace = await workspaceOf({ "a.md": "disk text\n" });
    workspace.openNote("a.md", { permanent: true });
    const edited = countedText("edited text\n");
    workspace.session.documents.edit("a.md", edited);
    expect(textShown(workspace)).toBe(true);
    expect(commandContext(workspace, true).textShown).toBe(true);
    expect(edited.writes).toBe(0);
    expect(currentText(workspace)).toEqual({ title: "a", text: "edited text\n" });
    expect(edited.writes).toBe(1);
  });

  it("is there for a note not opened yet only when its text was read, and not without a tab", async () => {
    const workspace = await workspaceOf({ "a.md": "A\n" });
    expect([textShown(workspace), currentText(workspace)]).toEqual([false, null]);
    expect(commandContext(workspace, true).textShown).toBe(false);
    workspace.openNote("a.md", { permanent: true });
    expect([textShown(workspace), currentText(workspace)]).toEqual([true, { title: "a", text: "A\n" }]);
    expect(textShown(null)).toBe(false);
  });
});
