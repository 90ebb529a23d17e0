import { outsideChange } from "@src/workspace/outsideChange";

describe("an open note after a rescan", () => {
  const note = (unsaved: boolean, deleted = false, text = unsaved ? "mine" : "base") => ({
    base: "base",
    unsaved,
    deleted,
    text: () => text,
  });
  it.each([
    // disk text unchanged
    [note(false), "base", "none"],
    [note(true), "base", "none"],
    // disk text changed
    [note(false), "theirs", "showDisk"],
    [note(true), "theirs", "conflictCopy"],
    [note(true), "mine", "adopt"], // the other program wrote what the window holds
    // the file deleted
    [note(false), null, "close"],
    [note(true), null, "markDeleted"],
    [note(true, true), null, "none"], // already marked
    // a deleted note that came back
    [note(false, true), "base", "adopt"],
    [note(false, true), "theirs", "showDisk"],
    [note(true, true), "theirs", "conflictCopy"],
  ] as const)("%o with the disk holding %o: %s", (state, disk, kind) => {
    expect(outsideChange(state, disk).kind).toBe(kind);
  });
});
