// @vitest-environment node
// Patches cut for chosen lines: the patch text for each choice over a few
// hunks, then each cut applied by the git CLI to a real repository, whose
// index (or working file) must come out as the choice says.
import { execFile } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { promisify } from "node:util";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { type CutDirection, type LineChoice, cutPatch } from "@src/scm/patch/cut";
import { hunkRanges, parsePatch } from "@src/scm/patch/parse";

const HEAD = "diff --git a/n.md b/n.md\nindex 1111111..2222222 100644\n--- a/n.md\n+++ b/n.md\n";

// Old: a b c d e f g h i j (one per line); new: b changed to B, X added after
// e, i removed.
const TWO_HUNKS =
  HEAD +
  "@@ -1,5 +1,6 @@\n a\n-b\n+B\n c\n d\n e\n+X\n" +
  "@@ -6,5 +7,4 @@\n f\n g\n h\n-i\n j\n";

const choice = (removed: number[], added: number[]): LineChoice => ({ removed: new Set(removed), added: new Set(added) });

describe("reading a patch", () => {
  it("numbers each line on its sides and keeps each hunk's header as written", () => {
    const [file] = parsePatch(TWO_HUNKS.replace("@@ -6,5 +7,4 @@", "@@ -6,5 +7,4 @@ some heading"));
    expect(file.oldPath).toBe("n.md");
    expect(file.hunks.map((h) => h.header)).toEqual(["@@ -1,5 +1,6 @@", "@@ -6,5 +7,4 @@ some heading"]);
    expect(file.hunks[0].lines.map((l) => [l.kind, l.text, l.oldLine, l.newLine])).toEqual([
      [" ", "a", 1, 1],
      ["-", "b", 2, null],
      ["+", "B", null, 2],
      [" ", "c", 3, 3],
      [" ", "d", 4, 4],
      [" ", "e", 5, 5],
      ["+", "X", null, 6],
    ]);
  });

  it.each([
    ["@@ -3 +3 @@", { oldStart: 3, oldCount: 1, newStart: 3, newCount: 1 }],
    ["@@ -1,2 +1,3 @@ heading", { oldStart: 1, oldCount: 2, newStart: 1, newCount: 3 }],
    ["@@ -0,0 +1 @@", { oldStart: 0, oldCount: 0, newStart: 1, newCount: 1 }],
    ["@@ -1,2 +1,3", { oldStart: 1, oldCount: 2, newStart: 1, newCount: 3 }],
    ["@@ -1,2 +-1 @@", null],
    ["@@-1 +1 @@", null],
    [" @@ -1 +1 @@", null],
    ["@@ -1,2+1 @@", null],
    ["@@ -1,,2 +1 @@", null],
    ["@@ -99999999999 +1 @@", null],
  ])("the header %j", (header, ranges) => {
    expect(hunkRanges(header)).toEqual(ranges);
  });

  it("reads new and deleted files, the end-of-file note, binary notices and quoted names", () => {
    const created = parsePatch('diff --git a/new.md b/new.md\nnew file mode 100644\n--- /dev/null\n+++ b/new.md\n@@ -0,0 +1,2 @@\n+x\n+y\n\\ No newline at end of file\n')[0];
    expect([created.oldPath, created.newPath]).toEqual([null, "new.md"]);
    expect(created.hunks[0].lines.map((l) => [l.text, l.newLine, l.noNewline])).toEqual([["x", 1, false], ["y", 2, true]]);
    const gone = parsePatch("diff --git a/old.md b/old.md\ndeleted file mode 100644\n--- a/old.md\n+++ /dev/null\n@@ -1 +0,0 @@\n-z\n")[0];
    expect([gone.oldPath, gone.newPath, gone.hunks[0].lines[0].oldLine]).toEqual(["old.md", null, 1]);
    const binary = parsePatch("diff --git a/p.png b/p.png\nindex 1..2 100644\nBinary files a/p.png and b/p.png differ\n")[0];
    expect([binary.binary, binary.hunks.length]).toEqual([true, 0]);
    const quoted = parsePatch('diff --git "a/caf\\303\\251.md" "b/caf\\303\\251.md"\n--- "a/caf\\303\\251.md"\n+++ "b/caf\\303\\251.md"\n@@ -1 +1 @@\n-a\n+b\n')[0];
    expect(quoted.newPath).toBe("café.md");
    const two = parsePatch(TWO_HUNKS + HEAD.replaceAll("n.md", "m.md") + "@@ -1 +1 @@\n-q\n+r\n");
    expect(two.map((f) => f.newPath)).toEqual(["n.md", "m.md"]);
  });
});

describe("cutting a patch for chosen lines", () => {
  const [file] = parsePatch(TWO_HUNKS);
  const rows: [string, LineChoice, CutDirection, string | null][] = [
    ["nothing chosen", choice([], []), "stage", null],
    ["the changed line of the first hunk", choice([2], [2]), "stage", HEAD.replace(/index .*\n/, "") + "@@ -1,5 +1,5 @@\n a\n-b\n+B\n c\n d\n e\n"],
    ["only the removal of a changed line", choice([2], []), "stage", HEAD.replace(/index .*\n/, "") + "@@ -1,5 +1,4 @@\n a\n-b\n c\n d\n e\n"],
    ["only the addition of a changed line", choice([], [2]), "stage", HEAD.replace(/index .*\n/, "") + "@@ -1,5 +1,6 @@\n a\n b\n+B\n c\n d\n e\n"],
    [
      "one line of each hunk: the second hunk's start follows the first",
      choice([9], [6]),
      "stage",
      HEAD.replace(/index .*\n/, "") + "@@ -1,5 +1,6 @@\n a\n b\n c\n d\n e\n+X\n@@ -6,5 +7,4 @@\n f\n g\n h\n-i\n j\n",
    ],
    ["the second hunk alone", choice([9], []), "stage", HEAD.replace(/index .*\n/, "") + "@@ -6,5 +6,4 @@\n f\n g\n h\n-i\n j\n"],
    ["reverting an added line", choice([], [6]), "revert", HEAD.replace(/index .*\n/, "") + "@@ -1,6 +1,5 @@\n a\n B\n c\n d\n e\n-X\n"],
    [
      "reverting a removal and a change: the removed line comes back",
      choice([2, 9], [2]),
      "revert",
      HEAD.replace(/index .*\n/, "") + "@@ -1,6 +1,6 @@\n a\n-B\n+b\n c\n d\n e\n X\n@@ -7,4 +7,5 @@\n f\n g\n h\n+i\n j\n",
    ],
  ];
  it.each(rows)("%s", (_, chosen, direction, expected) => {
    expect(cutPatch(file, chosen, direction)).toBe(expected);
  });

  it("a file not yet in the index gets a new-file patch with only the chosen lines", () => {
    const [created] = parsePatch("diff --git a/new.md b/new.md\nnew file mode 100644\nindex 0000000..3333333\n--- /dev/null\n+++ b/new.md\n@@ -0,0 +1,3 @@\n+x\n+y\n+z\n");
    expect(cutPatch(created, choice([], [2]), "stage")).toBe(
      "diff --git a/new.md b/new.md\nnew file mode 100644\n--- /dev/null\n+++ b/new.md\n@@ -0,0 +1,1 @@\n+y\n",
    );
    expect(cutPatch(created, choice([], [2]), "revert")).toBe(
      "diff --git a/new.md b/new.md\n--- a/new.md\n+++ b/new.md\n@@ -1,3 +1,2 @@\n x\n-y\n z\n",
    );
  });

  it("a last line without a line feed that the cut leaves in the middle gets one", () => {
    // Old "a\nb" (no line feed), new "a\nb\nc" (no line feed).
    const [eof] = parsePatch(
      HEAD + "@@ -1,2 +1,3 @@\n a\n-b\n\\ No newline at end of file\n+b\n+c\n\\ No newline at end of file\n",
    );
    expect(cutPatch(eof, choice([], [3]), "stage")).toBe(
      HEAD.replace(/index .*\n/, "") + "@@ -1,2 +1,3 @@\n a\n-b\n\\ No newline at end of file\n+b\n+c\n\\ No newline at end of file\n",
    );
  });
});

// Each cut applied with the git CLI: the index, or the working file, holds
// what the choice says. (Git runs without blocking the worker, which must
// keep answering the runner meanwhile.)
// A few git runs per case; a loaded machine takes seconds for each.
const GIT_TIME_MS = 60_000;

describe("cut patches applied by git", () => {
  let repo: string;
  const run = promisify(execFile);
  const git = async (...args: string[]) =>
    (await run("git", ["-C", repo, "-c", "user.name=T", "-c", "user.email=t@example.com", ...args], { encoding: "utf8" })).stdout;
  const old = "a\nb\nc\nd\ne\nf\ng\nh\ni\nj\n";
  const changed = "a\nB\nc\nd\ne\nX\nf\ng\nh\nj\n";

  beforeEach(async () => {
    repo = mkdtempSync(join(tmpdir(), "tw-cut-"));
    await git("init", "-q", "-b", "main");
    writeFileSync(join(repo, "n.md"), old);
    await git("add", "n.md");
    await git("commit", "-q", "-m", "base");
    writeFileSync(join(repo, "n.md"), changed);
  }, GIT_TIME_MS);
  afterEach(() => rmSync(repo, { recursive: true, force: true }));

  const rows: [string, LineChoice, CutDirection, string, string][] = [
    ["staging B only", choice([], [2]), "stage", "a\nb\nB\nc\nd\ne\nf\ng\nh\ni\nj\n", changed],
    ["staging X and the removal of i", choice([9], [6]), "stage", "a\nb\nc\nd\ne\nX\nf\ng\nh\nj\n", changed],
    ["staging every line", choice([2, 9], [2, 6]), "stage", changed, changed],
    ["reverting X", choice([], [6]), "revert", old, "a\nB\nc\nd\ne\nf\ng\nh\nj\n"],
    ["reverting the removal of i and the change of b", choice([2, 9], [2]), "revert", old, "a\nb\nc\nd\ne\nX\nf\ng\nh\ni\nj\n"],
  ];
  it.each(rows)("%s", async (_, chosen, direction, index, working) => {
    const [file] = parsePatch(await git("diff", "n.md"));
    const patch = cutPatch(file, chosen, direction);
    expect(patch).not.toBeNull();
    writeFileSync(join(repo, "cut.patch"), patch as string);
    await git("apply", ...(direction === "stage" ? ["--cached"] : []), "cut.patch");
    expect(await git("show", ":n.md")).toBe(index);
    expect(readFileSync(join(repo, "n.md"), "utf8")).toBe(working);
  }, GIT_TIME_MS);
});
