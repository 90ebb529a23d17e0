// The Reader's files over a mock bridge: remembered across starts, a missing
// one marked and replaceable, refreshed only by a newer modification time,
// closed and forgotten; the remembered list and the split's orientation read
// from storage whatever they hold.
import { OPENED_SOURCES_KEY, readOpenedSources } from "@src/reader/remembered";
import { readSplitOrientation } from "@src/reader/orientation";
import { activeEntry, closeReaderFile, reader, refreshReader, replaceMissing, showInReader, startReader } from "@src/reader/reader";
import { MockBridge, settle } from "@support/mockBridge";

const file = (id: string, modifiedAt = 1, body = `# ${id}`) => ({ id, fileName: `${id}.md`, path: `/outside/${id}.md`, body, modifiedAt });

beforeEach(() => {
  localStorage.clear();
  reader.set({ entries: [], active: null, forward: 0 });
});

describe("the Reader's files", () => {
  it("re-reads the remembered files at start; one that cannot be read stays, marked missing", async () => {
    localStorage.setItem(
      OPENED_SOURCES_KEY,
      JSON.stringify({ files: [{ id: "a", title: "a", path: "/outside/a.md" }, { id: "b", title: "b", path: "/outside/b.md" }] }),
    );
    new MockBridge().on("opened_file_read", ({ id }) => (id === "a" ? file("a") : null));
    await startReader();
    expect(reader.get().entries.map((e) => [e.id, e.state])).toEqual([
      ["a", "shown"],
      ["b", "missing"],
    ]);
    expect(readOpenedSources().map((r) => r.id)).toEqual(["a", "b"]);
  });

  it("shows a handed-over file, remembers it and brings the Reader forward", () => {
    new MockBridge();
    showInReader(file("x"));
    showInReader(file("y"));
    showInReader(file("x", 2));
    expect(reader.get().entries.map((e) => e.id)).toEqual(["x", "y"]);
    expect(activeEntry()?.id).toBe("x");
    expect(reader.get().forward).toBe(3);
    expect(JSON.parse(localStorage.getItem(OPENED_SOURCES_KEY) ?? "")).toEqual({
      files: [
        { id: "x", title: "x", path: "/outside/x.md" },
        { id: "y", title: "y", path: "/outside/y.md" },
      ],
    });
  });

  it.each([
    ["a newer modification time replaces the text", 5, "# changed", "# changed"],
    ["the same time keeps the text shown", 1, "# changed", "# x"],
    ["an older one keeps it too", 0, "# changed", "# x"],
  ])("%s", async (_, modifiedAt, body, shown) => {
    new MockBridge().on("opened_file_read", () => file("x", modifiedAt, body));
    showInReader(file("x", 1, "# x"));
    await refreshReader();
    expect(activeEntry()?.file?.body).toBe(shown);
  });

  it("marks a file that went missing, and shows it again when it is back", async () => {
    let present = false;
    new MockBridge().on("opened_file_read", () => (present ? file("x", 1) : null));
    showInReader(file("x", 1));
    await refreshReader();
    expect(activeEntry()?.state).toBe("missing");
    expect(activeEntry()?.file?.body).toBe("# x"); // the last text stays readable
    present = true;
    await refreshReader();
    expect(activeEntry()?.state).toBe("shown");
  });

  it("closes a file: forgotten by the native side and by storage", async () => {
    const bridge = new MockBridge();
    showInReader(file("x"));
    showInReader(file("y"));
    closeReaderFile("y");
    await settle();
    expect(bridge.callsOf("opened_file_forget")).toEqual([{ id: "y" }]);
    expect(reader.get().entries.map((e) => e.id)).toEqual(["x"]);
    expect(activeEntry()?.id).toBe("x");
    expect(readOpenedSources().map((r) => r.id)).toEqual(["x"]);
  });

  it("replaces a missing file in its place with a newly picked one", async () => {
    const bridge = new MockBridge().on("opened_file_read", () => null).on("opened_file_pick", () => file("new"));
    showInReader(file("a"));
    showInReader(file("gone"));
    showInReader(file("c"));
    await refreshReader();
    await replaceMissing("gone");
    await settle();
    expect(reader.get().entries.map((e) => e.id)).toEqual(["a", "new", "c"]);
    expect(bridge.callsOf("opened_file_forget")).toEqual([{ id: "gone" }]);
    expect(activeEntry()?.id).toBe("new");
  });

  it("keeps the missing file when the pick is cancelled", async () => {
    const bridge = new MockBridge().on("opened_file_pick", () => null);
    showInReader(file("gone"));
    await replaceMissing("gone");
    expect(reader.get().entries.map((e) => e.id)).toEqual(["gone"]);
    expect(bridge.callsOf("opened_file_forget")).toEqual([]);
  });
});

describe("storage", () => {
  it.each([
    ["nothing", null, []],
    ["not JSON", "{", []],
    ["an array", "[]", []],
    ["files not an array", '{"files": 3}', []],
    ["records of the wrong shape left out", '{"files": [{"id": "a", "title": "A", "path": "/a.md"}, {"id": 3}, null, {"id": "", "title": "", "path": ""}]}', ["a"]],
  ])("the remembered files from %s", (_, stored, ids) => {
    if (stored !== null) localStorage.setItem(OPENED_SOURCES_KEY, stored);
    expect(readOpenedSources().map((r) => r.id)).toEqual(ids);
  });

  it.each([
    [null, "horizontal"],
    ["vertical", "vertical"],
    ["horizontal", "horizontal"],
    ["stacked", "horizontal"],
  ])("the split orientation %j reads as %s", (stored, orientation) => {
    if (stored !== null) localStorage.setItem("tarnwick.splitOrientation", stored);
    expect(readSplitOrientation()).toBe(orientation);
  });
});
