// The workspace's actions over an in-memory vault: names counted on, moves
// that skip taken names, the link question of an attachment rename, the trash
// question, tabs following what moved.
import { MemoryFs } from "@support/memoryFs";
import { MockBridge } from "@support/mockBridge";
import { openVaultSession } from "@src/vault/session";
import { activeTab, openPaths } from "@src/workspace/layout";
import { librarySource } from "@src/workspace/libraryItems";
import { Workspace } from "@src/workspace/workspace";

const MANIFEST = JSON.stringify({ displayName: "Notes", vaultID: "v", schemaVersion: 2 });

async function workspaceOf(files: Record<string, string>) {
  new MockBridge();
  const fs = new MemoryFs({ ".tarnwick/vault.json": MANIFEST, ...files });
  const session = await openVaultSession({ id: "v1", displayName: "Notes", location: "/n" }, fs, false);
  await session.firstOpen;
  return { fs, session, workspace: new Workspace(session) };
}

// Answers the next question the workspace asks.
async function answer(workspace: Workspace, yes: boolean) {
  await vi.waitFor(() => expect(workspace.view.get().question).not.toBeNull());
  const question = workspace.view.get().question;
  workspace.answered();
  if (question?.kind === "confirm") question.answer(yes);
}

beforeEach(() => localStorage.clear());

describe("the workspace", () => {
  it("names new notes Untitled, Untitled 2, … and opens each in a permanent tab", async () => {
    const { fs, workspace } = await workspaceOf({ "Untitled.md": "taken" });
    await workspace.newNote();
    await workspace.newNote("Ideas");
    expect(fs.text("Untitled 2.md")).toBe("");
    expect(fs.text("Ideas/Untitled.md")).toBe("");
    expect(activeTab(workspace.layout.get())).toEqual({ path: "Ideas/Untitled.md", preview: false });
    expect(workspace.session.shown.get().opened?.notes.map((n) => n.path)).toContain("Ideas/Untitled.md");
  });

  it("a move skips names taken in the folder and names them; the open tabs follow the moved notes", async () => {
    const { fs, workspace } = await workspaceOf({ "a.md": "A", "b.md": "B", "Box/b.md": "other B" });
    workspace.openNote("a.md", { permanent: true });
    await workspace.move(["a.md", "b.md"], "Box");
    expect(fs.text("Box/a.md")).toBe("A");
    expect(fs.text("b.md")).toBe("B");
    expect(workspace.view.get().notice?.text).toBe("b.md was not moved: Box already has an item of that name.");
    expect([...openPaths(workspace.layout.get())]).toEqual(["Box/a.md"]);
    expect(workspace.session.documents.get("Box/a.md")).toBeDefined();
  });

  it("asks before an attachment's links follow its new name, unless the vault always updates them", async () => {
    const { fs, workspace } = await workspaceOf({ "pic.png": "png", "Note.md": "![p](pic.png)\n" });
    const declined = workspace.rename("pic.png", "photo.png");
    await answer(workspace, false);
    await declined;
    expect(fs.text("photo.png")).toBe("png");
    expect(fs.text("Note.md")).toBe("![p](pic.png)\n");

    const { fs: asked, workspace: w1 } = await workspaceOf({ "pic.png": "png", "Note.md": "![p](pic.png)\n" });
    const agreed = w1.rename("pic.png", "photo.png");
    await answer(w1, true);
    await agreed;
    expect(asked.text("Note.md")).toBe("![p](photo.png)\n");

    const { fs: always, workspace: w2 } = await workspaceOf({
      "pic.png": "png",
      "Note.md": "![p](pic.png)\n",
      ".tarnwick/attachments.json": JSON.stringify({ alwaysUpdateLinks: true }),
    });
    await w2.rename("pic.png", "photo.png");
    expect(w2.view.get().question).toBeNull();
    expect(always.text("Note.md")).toBe("![p](photo.png)\n");
    expect(always.paths().filter((p) => p.startsWith(".tarnwick/journal/"))).toEqual([]);
  });

  it("asks before trashing; a no trashes nothing, a yes trashes and closes the note's tab", async () => {
    const { fs, workspace } = await workspaceOf({ "Plan.md": "p" });
    workspace.openNote("Plan.md", { permanent: true });
    const kept = workspace.moveToTrash(["Plan.md"]);
    await answer(workspace, false);
    await kept;
    expect(fs.text("Plan.md")).toBe("p");
    const trashed = workspace.moveToTrash(["Plan.md"]);
    await answer(workspace, true);
    await trashed;
    expect(fs.text("Plan.md")).toBeUndefined();
    expect(fs.text(".tarnwick/Trash/Plan.md")).toBe("p");
    expect(openPaths(workspace.layout.get()).size).toBe(0);
    expect(workspace.session.shown.get().trash).toHaveLength(1);
  });

  it("refuses a fourth group and the primary group's close with their reasons", async () => {
    const { workspace } = await workspaceOf({ "a.md": "" });
    workspace.openNote("a.md", { permanent: true });
    workspace.splitEditor();
    workspace.splitEditor();
    workspace.splitEditor();
    expect(workspace.layout.get().groups).toHaveLength(3);
    expect(workspace.view.get().notice?.text).toBe("Already three panes");
    workspace.closeGroup(0);
    expect(workspace.view.get().notice?.text).toBe("The document area never closes");
  });
});

describe("a note that could not be read", () => {
  it("is not opened as an empty note", async () => {
    const { fs, workspace } = await workspaceOf({ "Bad.md": "x" });
    fs.failOn("readTexts", "Bad.md");
    await workspace.session.reload();
    workspace.openNote("Bad.md", { permanent: true });
    expect(openPaths(workspace.layout.get()).size).toBe(0);
    expect(workspace.view.get().notice?.text).toMatch(/^“Bad.md” could not be read, so it is not opened: /);
  });
});

// A vault whose notes are read (in one call) only when the test lets them.
class HeldFs extends MemoryFs {
  release: () => void = () => {};
  private readonly held = new Promise<void>((resolve) => (this.release = resolve));

  override async readTexts(paths: readonly string[]) {
    await this.held;
    return super.readTexts(paths);
  }
}

describe("while the first open reads the notes", () => {
  async function early(files: Record<string, string>) {
    new MockBridge();
    const fs = new HeldFs({ ".tarnwick/vault.json": MANIFEST, ...files });
    const session = await openVaultSession({ id: "v1", displayName: "Notes", location: "/n" }, fs, false);
    await vi.waitFor(() => expect(session.shown.get().listing).not.toBeNull());
    return { fs, session, workspace: new Workspace(session) };
  }

  it("the library lists what the scan found, then what the open read", async () => {
    const { fs, session } = await early({ "a.md": "A", "Box/b.md": "B", "Box/pic.png": "png" });
    expect(session.shown.get().opened).toBeNull();
    const listed = librarySource(session.shown.get());
    expect(listed?.manifest.displayName).toBe("Notes");
    expect(listed?.notes.map((n) => [n.path, n.metadata])).toEqual([
      ["Box/b.md", null],
      ["a.md", null],
    ]);
    expect(listed?.scan.attachments.map((a) => a.path)).toEqual(["Box/pic.png"]);
    fs.release();
    await session.firstOpen;
    expect(librarySource(session.shown.get())).toBe(session.shown.get().opened);
    expect(librarySource(session.shown.get())?.notes.every((n) => n.metadata !== null)).toBe(true);
  });

  it("a note opened is read on its own, and what is typed into it outlasts the open", async () => {
    const { fs, session, workspace } = await early({ "a.md": "Alpha\n", "b.md": "B" });
    workspace.openNote("a.md", { permanent: false });
    await vi.waitFor(() => expect(activeTab(workspace.layout.get())?.path).toBe("a.md"));
    expect(session.documents.get("a.md")?.content.toString()).toBe("Alpha\n");
    session.documents.edit("a.md", "Alpha\nmore\n");
    fs.release();
    await session.firstOpen;
    expect(session.documents.get("a.md")).toMatchObject({ content: "Alpha\nmore\n", unsaved: true });
    await session.documents.saveAll();
    expect(fs.text("a.md")).toBe("Alpha\nmore\n");
  });

  it("a note that cannot be read is not opened as an empty note", async () => {
    const { fs, workspace } = await early({ "Bad.md": "x" });
    fs.failOn("readText", "Bad.md");
    workspace.openNote("Bad.md", { permanent: true });
    await vi.waitFor(() => expect(workspace.view.get().notice?.text).toMatch(/^“Bad.md” could not be read, so it is not opened: /));
    expect(openPaths(workspace.layout.get()).size).toBe(0);
    expect(workspace.session.documents.get("Bad.md")).toBeUndefined();
    fs.release();
  });
});
