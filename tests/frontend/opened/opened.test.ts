import { receiveOpenedFiles, rereadRemembered, setOpenedFileHooks } from "@src/opened/opened";
import { MockBridge, settle } from "@support/mockBridge";

const reader = (id: string) => ({ id, fileName: `${id}.md`, path: `/outside/${id}.md`, body: "# x", modifiedAt: 1 });

describe("files opened from the desktop", () => {
  let restore: () => void = () => {};
  afterEach(() => restore());

  it("a note of this vault opens as the note; anything else shows in the Reader", async () => {
    const pending = [
      { vaults: [{ vaultId: "mine", relativePath: "Inbox/Idea.md" }], reader: reader("r1") },
      { vaults: [{ vaultId: "mine", relativePath: "Gone.md" }], reader: reader("r2") },
      { vaults: [{ vaultId: "other", relativePath: "Idea.md" }], reader: reader("r3") },
      { vaults: [], reader: reader("r4") },
    ];
    const bridge = new MockBridge().on("opened_pending", () => pending);
    const opened: string[] = [];
    restore = setOpenedFileHooks({
      hasNote: async (path) => path === "Inbox/Idea.md" || path === "Idea.md",
      openNote: (path) => opened.push(`note ${path}`),
      showInReader: (file) => opened.push(`reader ${file.id}`),
    });
    await receiveOpenedFiles("mine");
    expect(opened).toEqual(["note Inbox/Idea.md", "reader r2", "reader r3", "reader r4"]);
    expect(bridge.callsOf("opened_file_forget")).toEqual([{ id: "r1" }]);
  });

  it("asks again on every reader:opened; a failure counts as nothing pending", async () => {
    let round = 0;
    const bridge = new MockBridge().on("opened_pending", () => {
      round++;
      return round === 1 ? Promise.reject("busy") : [{ vaults: [], reader: reader(`r${round}`) }];
    });
    const shown: string[] = [];
    restore = setOpenedFileHooks({ showInReader: (file) => shown.push(file.id) });
    await receiveOpenedFiles(null);
    expect(shown).toEqual([]);
    bridge.emit("reader:opened", null);
    bridge.emit("reader:opened", { ignored: true });
    await settle(30);
    expect(shown).toEqual(["r2", "r3"]);
    expect(bridge.commands().filter((c) => c === "opened_pending")).toHaveLength(3);
  });

  it("a remembered Reader file that cannot be read is kept as missing", async () => {
    new MockBridge().on("opened_file_read", ({ id }) => (id === "a" ? reader("a") : id === "b" ? null : Promise.reject("x")));
    expect(await rereadRemembered(["a", "b", "c"])).toEqual([
      { id: "a", file: reader("a") },
      { id: "b", file: null },
      { id: "c", file: null },
    ]);
  });
});
