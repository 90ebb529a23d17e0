// Autosave and the conflict rule over an in-memory vault, with fake timers.
import { MemoryFs } from "@support/memoryFs";
import { settle } from "@support/mockBridge";
import { AUTOSAVE_DELAY_MS, OpenDocuments } from "@src/workspace/documents";
import { metadataText } from "@src/vault/model/metadata";
import { NoteWriteQueue } from "@src/vault/writeQueue";
import { noteFlushHandler } from "@src/vault/flushNotes";

const ID = "aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee";

function setUp(files: Record<string, string>) {
  const fs = new MemoryFs(files);
  const documents = new OpenDocuments({ fs, idOf: (path) => (path === "Diary.md" ? ID : null), now: () => Date.UTC(2024, 4, 1, 9, 30, 0) });
  const queue = new NoteWriteQueue((path, text) => documents.write(path, text));
  documents.queue = queue;
  const copies: [string, string][] = [];
  const closed: string[] = [];
  documents.events = { conflictCopied: (note, copy) => copies.push([note, copy]), closedOutside: (p) => closed.push(p), isShown: () => true };
  return { fs, documents, queue, copies, closed };
}

async function advance(ms: number) {
  await vi.advanceTimersByTimeAsync(ms);
  await settle();
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("autosave", () => {
  it("writes once, a short pause after the last edit, with the entry's hash following", async () => {
    const entry = metadataText({ id: ID, createdAt: 1, favorite: false, locked: false, relativePath: "Diary.md", lastContentHash: "x" });
    const { fs, documents } = setUp({ "Diary.md": "a", [`.tarnwick/metadata/${ID}.json`]: entry });
    documents.open("Diary.md", "a");
    documents.edit("Diary.md", "ab");
    await advance(AUTOSAVE_DELAY_MS - 100);
    documents.edit("Diary.md", "abc");
    await advance(AUTOSAVE_DELAY_MS - 1);
    expect(fs.text("Diary.md")).toBe("a");
    await advance(1);
    expect(fs.text("Diary.md")).toBe("abc");
    expect(fs.count("writeText")).toBe(2); // the note, then its entry
    expect(JSON.parse(fs.text(`.tarnwick/metadata/${ID}.json`) ?? "{}").lastContentHash).toBe("e71fa2190541574b");
    expect(documents.get("Diary.md")).toMatchObject({ unsaved: false, status: "saved", base: "abc" });
  });

  it("edits that come back to the disk text write nothing", async () => {
    const { fs, documents } = setUp({ "Plan.md": "one\n" });
    documents.open("Plan.md", "one\n");
    documents.edit("Plan.md", "one two\n");
    documents.edit("Plan.md", "one\n");
    await advance(AUTOSAVE_DELAY_MS);
    expect(fs.count("writeText")).toBe(0);
    expect(fs.count("readText")).toBe(0);
    expect(documents.get("Plan.md")).toMatchObject({ unsaved: false, status: "saved" });
  });

  it("a failed write is shown and the note stays unsaved; the next edit writes again", async () => {
    const { fs, documents } = setUp({ "Plan.md": "" });
    documents.open("Plan.md", "");
    fs.failOn("writeText", "Plan.md", undefined, true);
    documents.edit("Plan.md", "draft");
    await advance(AUTOSAVE_DELAY_MS);
    expect(documents.get("Plan.md")).toMatchObject({ unsaved: true, status: "failed", error: "injected failure" });
    documents.edit("Plan.md", "draft 2");
    await advance(AUTOSAVE_DELAY_MS);
    expect(fs.text("Plan.md")).toBe("draft 2");
    expect(documents.get("Plan.md")).toMatchObject({ unsaved: false, status: "saved", error: null });
  });

  it("the window's flush writes a pending edit at once and reports nothing", async () => {
    const { fs, documents, queue } = setUp({ "Plan.md": "" });
    documents.open("Plan.md", "");
    documents.edit("Plan.md", "last words");
    const flush = noteFlushHandler({ queue, editorFlushes: () => documents.flushPending(), editedNotes: () => documents.edited(), wait: (ms) => new Promise((r) => setTimeout(r, ms)) });
    const failures = flush("close");
    await advance(0);
    expect(await failures).toEqual([]);
    expect(fs.text("Plan.md")).toBe("last words");
  });

  it("Save writes everything now and marks the notes saved by hand", async () => {
    const { fs, documents } = setUp({ "a.md": "", "b.md": "" });
    documents.open("a.md", "");
    documents.open("b.md", "");
    documents.edit("a.md", "A");
    const saving = documents.saveAll();
    await advance(0);
    await saving;
    expect(fs.text("a.md")).toBe("A");
    expect(documents.get("a.md")?.savedByHand).toBe(true);
    expect(documents.get("b.md")?.savedByHand).toBe(true);
  });
});

describe("never over what another program wrote", () => {
  it("a save finding the file changed keeps it and puts the window's text in a conflict copy", async () => {
    const { fs, documents, copies } = setUp({ "Diary.md": "base" });
    documents.open("Diary.md", "base");
    documents.edit("Diary.md", "mine");
    fs.put("Diary.md", "theirs");
    await advance(AUTOSAVE_DELAY_MS);
    expect(fs.text("Diary.md")).toBe("theirs");
    expect(copies).toEqual([["Diary.md", "Diary (conflict 2024-05-01 093000).md"]]);
    expect(fs.text("Diary (conflict 2024-05-01 093000).md")).toBe("mine");
    expect(documents.get("Diary.md")).toMatchObject({ content: "theirs", base: "theirs", unsaved: false });
  });

  it("a rescan: disk text shown without edits, a conflict copy with them, a taken copy name numbered", async () => {
    const { fs, documents, copies } = setUp({ "Diary.md": "base", "Plan.md": "base", "Diary (conflict 2024-05-01 093000).md": "old" });
    documents.open("Diary.md", "base");
    documents.open("Plan.md", "base");
    documents.edit("Diary.md", "mine");
    fs.put("Diary.md", "theirs");
    fs.put("Plan.md", "theirs too");
    documents.rescanned((p) => fs.text(p) ?? null, performance.now() + 1);
    await advance(0);
    expect(documents.get("Plan.md")).toMatchObject({ content: "theirs too", base: "theirs too" });
    expect(copies).toEqual([["Diary.md", "Diary (conflict 2024-05-01 093000) 2.md"]]);
    expect(fs.text("Diary (conflict 2024-05-01 093000) 2.md")).toBe("mine");
    // The cancelled autosave writes nothing afterwards.
    await advance(AUTOSAVE_DELAY_MS * 2);
    expect(fs.text("Diary.md")).toBe("theirs");
  });

  it("a note deleted outside: closed without edits; with them kept open, marked, until Save writes it back", async () => {
    const { fs, documents, closed } = setUp({ "a.md": "x", "b.md": "y" });
    documents.open("a.md", "x");
    documents.open("b.md", "y");
    documents.edit("b.md", "y2");
    await fs.remove("a.md");
    await fs.remove("b.md");
    documents.rescanned((p) => fs.text(p) ?? null, performance.now() + 1);
    expect(closed).toEqual(["a.md"]);
    expect(documents.get("b.md")).toMatchObject({ deleted: true, unsaved: true });
    await advance(AUTOSAVE_DELAY_MS * 2);
    expect(fs.text("b.md")).toBeUndefined();
    const saving = documents.saveAll();
    await advance(0);
    await saving;
    expect(fs.text("b.md")).toBe("y2");
    expect(documents.get("b.md")).toMatchObject({ deleted: false, unsaved: false });
  });

  it("a note opened while a rescan ran, with the text from before it, shows the file read again", async () => {
    const { fs, documents } = setUp({ "a.md": "one" });
    const started = performance.now();
    fs.put("a.md", "two");
    documents.open("a.md", "one");
    documents.rescanned(() => "two", started);
    await advance(0);
    expect(documents.get("a.md")).toMatchObject({ content: "two", base: "two", unsaved: false });
  });

  it("a rescan that began before a write of the note leaves the note alone", async () => {
    const { fs, documents } = setUp({ "a.md": "old" });
    documents.open("a.md", "old");
    const started = performance.now();
    documents.edit("a.md", "new");
    await advance(AUTOSAVE_DELAY_MS);
    documents.rescanned(() => "old", started);
    expect(documents.get("a.md")).toMatchObject({ content: "new", base: "new" });
    expect(fs.text("a.md")).toBe("new");
  });
});
