// Conflict blocks read from working files (two-way and diff3 style, blocks
// at the ends, unfinished blocks) and settled by taking a side or both.
import { conflictBlocks, settle } from "@src/scm/merge/markers";

const TWO = "intro\n<<<<<<< HEAD\nours 1\nours 2\n=======\ntheirs\n>>>>>>> feature\noutro\n";
const DIFF3 = "<<<<<<< ours\nmine\n||||||| base\nold\n=======\nyours\n>>>>>>> theirs\n";

describe("conflict blocks", () => {
  it.each([
    ["a two-way block", TWO, [{ current: "ours 1\nours 2\n", base: null, incoming: "theirs\n" }]],
    ["a diff3 block", DIFF3, [{ current: "mine\n", base: "old\n", incoming: "yours\n" }]],
    ["an empty side", "<<<<<<< HEAD\n=======\nonly theirs\n>>>>>>> x\n", [{ current: "", base: null, incoming: "only theirs\n" }]],
    ["a block without a final line break", "<<<<<<< HEAD\na\n=======\nb\n>>>>>>> x", [{ current: "a\n", base: null, incoming: "b\n" }]],
    ["two blocks", `${TWO}${DIFF3}`, [{ current: "ours 1\nours 2\n", base: null, incoming: "theirs\n" }, { current: "mine\n", base: "old\n", incoming: "yours\n" }]],
    ["an unfinished block", "<<<<<<< HEAD\na\n=======\nb\n", []],
    ["marker-like text that is no marker", "<<<<<<<<< not one\n=======\n>>>>>>> x\n", []],
  ])("%s", (_, text, expected) => {
    expect(conflictBlocks(text).map(({ current, base, incoming }) => ({ current, base, incoming }))).toEqual(expected);
  });

  it.each([
    ["current", "intro\nours 1\nours 2\noutro\n"],
    ["incoming", "intro\ntheirs\noutro\n"],
    ["both", "intro\nours 1\nours 2\ntheirs\noutro\n"],
  ] as const)("taking %s", (take, expected) => {
    expect(settle(TWO, conflictBlocks(TWO)[0], take)).toBe(expected);
  });

  it("taking both sides of a block whose current side lacks its line break keeps the lines apart", () => {
    const text = "<<<<<<< HEAD\na=======\nb\n>>>>>>> x\n";
    expect(conflictBlocks(text)).toEqual([]);
    const block = { from: 0, to: 4, current: "a", base: null, incoming: "b\n" };
    expect(settle("XXXXrest", block, "both")).toBe("a\nb\nrest");
  });
});
