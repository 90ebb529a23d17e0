// A patch cut from a file's diff for the lines a person chose: applying it
// moves exactly those lines' changes and leaves every other change where it
// was. "stage" carries the chosen changes onto the diff's old side (the index,
// for the unstaged diff); "revert" takes them back out of its new side (the
// working file, or the index for the staged diff).
//
// Staging keeps a chosen removal and a chosen addition; an unchosen removal
// stays as context and an unchosen addition is left out. Reverting turns the
// diff around: a chosen addition is removed, an unchosen one stays as
// context; a chosen removal is added back, an unchosen one is left out. The
// hunk headers are counted again, and each hunk's new start follows the
// hunks before it in the cut patch.
import type { FilePatch, Hunk, LineKind, PatchLine } from "./parse";

export type CutDirection = "stage" | "revert";

// The chosen lines: removed lines by their old line number, added lines by
// their new line number.
export interface LineChoice {
  readonly removed: ReadonlySet<number>;
  readonly added: ReadonlySet<number>;
}

interface OutLine {
  kind: LineKind;
  text: string;
  noNewline: boolean;
}

function chosen(line: PatchLine, choice: LineChoice): boolean {
  return line.kind === "-" ? choice.removed.has(line.oldLine ?? -1) : line.kind === "+" && choice.added.has(line.newLine ?? -1);
}

function transformed(line: PatchLine, choice: LineChoice, direction: CutDirection): OutLine | null {
  const picked = chosen(line, choice);
  const out = (kind: LineKind): OutLine => ({ kind, text: line.text, noNewline: line.noNewline });
  if (line.kind === " ") return out(" ");
  if (direction === "stage") {
    if (line.kind === "-") return out(picked ? "-" : " ");
    return picked ? out("+") : null;
  }
  if (line.kind === "+") return out(picked ? "-" : " ");
  return picked ? out("+") : null;
}

// A line without a line feed must end its side of the file. Where the cut
// leaves such a line in the middle of the new side, it is given its line
// feed there: a context line becomes its removal and the addition of the
// same line with a line feed.
function mended(lines: OutLine[]): OutLine[] {
  const result: OutLine[] = [];
  for (let i = 0; i < lines.length; i++) {
    const line = lines[i];
    const laterOnNewSide = lines.slice(i + 1).some((l) => l.kind !== "-");
    if (!line.noNewline || !laterOnNewSide || line.kind === "-") {
      result.push(line);
      continue;
    }
    if (line.kind === " ") {
      result.push({ ...line, kind: "-" });
      result.push({ kind: "+", text: line.text, noNewline: false });
    } else result.push({ ...line, noNewline: false });
  }
  return result;
}

function rendered(lines: readonly OutLine[]): string {
  return lines.map((l) => `${l.kind}${l.text}\n${l.noNewline ? "\\ No newline at end of file\n" : ""}`).join("");
}

// Where a hunk's old side begins, as a 0-based line index (a side with no
// lines names the line before it).
function firstIndex(start: number, count: number): number {
  return count > 0 ? start - 1 : start;
}

function header(oldIndex: number, oldCount: number, newIndex: number, newCount: number): string {
  const oldStart = oldCount > 0 ? oldIndex + 1 : oldIndex;
  const newStart = newCount > 0 ? newIndex + 1 : newIndex;
  return `@@ -${oldStart},${oldCount} +${newStart},${newCount} @@`;
}

// The file header of the cut patch: the side the patch applies to exists
// unless the diff's own side for it does not (a file not yet in the index).
function fileHeader(file: FilePatch, direction: CutDirection): string[] {
  const target = direction === "stage" ? file.oldPath : file.newPath;
  const line = (prefix: string) => file.headerLines.find((l) => l.startsWith(prefix));
  const named = [line("+++ "), line("--- ")].find((l) => l !== undefined && !l.endsWith(" /dev/null"));
  const diffLine = file.headerLines.find((l) => l.startsWith("diff --git ")) ?? "";
  if (named === undefined) return [];
  // The name as the native side wrote it (quoted or not), without "a/"/"b/".
  const raw = named.slice(4);
  const bare = raw.startsWith('"') ? raw.slice(3, -1) : raw.slice(2);
  const path = (side: "a" | "b") => (raw.startsWith('"') ? `"${side}/${bare}"` : `${side}/${bare}`);
  const mode = file.headerLines.find((l) => /^(new|deleted) file mode /.test(l))?.replace(/^(new|deleted) file mode /, "") ?? "100644";
  if (target === null) return [diffLine, `new file mode ${mode}`, "--- /dev/null", `+++ ${path("b")}`];
  return [diffLine, `--- ${path("a")}`, `+++ ${path("b")}`];
}

// Within each run of changed lines the removals come first, as diffs print
// them (reverting turns additions into removals after them).
function ordered(lines: OutLine[]): OutLine[] {
  const result: OutLine[] = [];
  let run: OutLine[] = [];
  const flush = () => {
    result.push(...run.filter((l) => l.kind === "-"), ...run.filter((l) => l.kind === "+"));
    run = [];
  };
  for (const line of lines) {
    if (line.kind === " ") {
      flush();
      result.push(line);
    } else run.push(line);
  }
  flush();
  return result;
}

function cutHunk(hunk: Hunk, choice: LineChoice, direction: CutDirection): OutLine[] | null {
  const lines = hunk.lines.map((line) => transformed(line, choice, direction)).filter((l): l is OutLine => l !== null);
  return lines.some((l) => l.kind !== " ") ? mended(ordered(lines)) : null;
}

// The patch text for the chosen lines of one file's diff, or null when the
// choice holds no change.
export function cutPatch(file: FilePatch, choice: LineChoice, direction: CutDirection): string | null {
  let delta = 0;
  const parts: string[] = [];
  for (const hunk of file.hunks) {
    const lines = cutHunk(hunk, choice, direction);
    if (lines === null) continue;
    const oldCount = lines.filter((l) => l.kind !== "+").length;
    const newCount = lines.filter((l) => l.kind !== "-").length;
    const oldIndex = direction === "stage" ? firstIndex(hunk.oldStart, hunk.oldCount) : firstIndex(hunk.newStart, hunk.newCount);
    parts.push(`${header(oldIndex, oldCount, oldIndex + delta, newCount)}\n${rendered(lines)}`);
    delta += newCount - oldCount;
  }
  if (parts.length === 0) return null;
  const head = fileHeader(file, direction);
  return (head.length > 0 ? head.join("\n") + "\n" : "") + parts.join("");
}
