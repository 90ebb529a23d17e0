// @vitest-environment node
// The diff view's model: Git's hunks placed on the two texts, and the lines
// a selection in either editor chooses.
import { type LineSpan, choiceFromSelection, hunkPlaces, patchRanges } from "@src/scm/diff/model";
import { parsePatch } from "@src/scm/patch/parse";

const OLD = "a\nb\nc\nd\ne\nf\ng\nh\ni\nj\n";
const NEW = "a\nB\nc\nd\ne\nX\nf\ng\nh\nj\n";
const [FILE] = parsePatch(
  "diff --git a/n.md b/n.md\n--- a/n.md\n+++ b/n.md\n" + "@@ -1,5 +1,6 @@\n a\n-b\n+B\n c\n d\n e\n+X\n" + "@@ -6,5 +7,4 @@\n f\n g\n h\n-i\n j\n",
);

describe("placing Git's hunks on the texts", () => {
  it("gives each run of changed lines as ranges of both texts", () => {
    expect(patchRanges(FILE, OLD, NEW)).toEqual([
      { fromA: 2, toA: 4, fromB: 2, toB: 4 },
      { fromA: 10, toA: 10, fromB: 10, toB: 12 },
      { fromA: 16, toA: 18, fromB: 18, toB: 18 },
    ]);
  });

  it("refuses texts the patch was not made from", () => {
    expect(patchRanges(FILE, OLD, NEW.replace("X", "Y"))).toBeNull();
    expect(patchRanges(FILE, OLD.replace("i", "I"), NEW)).toBeNull();
  });

  it("puts each hunk's controls at its first line on the new side", () => {
    expect(hunkPlaces(FILE)).toEqual([
      { header: "@@ -1,5 +1,6 @@", line: 1 },
      { header: "@@ -6,5 +7,4 @@", line: 7 },
    ]);
  });
});

describe("the lines a selection chooses", () => {
  const span = (from: number, to = from): LineSpan => ({ from, to });
  it.each([
    ["the new side's line B: it and the line it replaced", "b", [span(2)], [2], [2]],
    ["the line added after e", "b", [span(6)], [], [6]],
    ["the line after the removed i: the removal beside it", "b", [span(10)], [9], []],
    ["context only", "b", [span(3, 5)], [], []],
    ["two spans", "b", [span(2), span(6)], [2], [2, 6]],
    ["the old side's line b: it and its replacement", "a", [span(2)], [2], [2]],
    ["the old side's line i", "a", [span(9)], [9], []],
  ] as [string, "a" | "b", LineSpan[], number[], number[]][])("%s", (_, side, spans, removed, added) => {
    const choice = choiceFromSelection(FILE, side, spans);
    expect([[...choice.removed].sort(), [...choice.added].sort()]).toEqual([removed, added]);
  });
});
