// A file's diff as the diff view shows it: the two texts compared, the hunks
// of Git's patch placed on them, the changed ranges for the editors (so
// their highlighting is Git's own diff), and the lines a selection chooses.
import type { LineChoice } from "../patch/cut";
import type { FilePatch, Hunk, PatchLine } from "../patch/parse";

export interface TextRange {
  readonly fromA: number;
  readonly toA: number;
  readonly fromB: number;
  readonly toB: number;
}

// The offset of the start of each line (1-based; one entry past the last
// line holds the text's length).
function lineStarts(text: string): number[] {
  const starts = [0, 0];
  for (let i = 0; i < text.length; i++) if (text.charCodeAt(i) === 10) starts.push(i + 1);
  if (starts[starts.length - 1] !== text.length || text.length === 0) starts.push(text.length);
  return starts;
}

const at = (starts: number[], line: number) => starts[Math.min(line, starts.length - 1)];

// The runs of removed and added lines of each hunk, as ranges of the two
// texts; null when the texts are not the ones the patch was made from.
export function patchRanges(file: FilePatch, a: string, b: string): TextRange[] | null {
  const startsA = lineStarts(a);
  const startsB = lineStarts(b);
  const lineA = (n: number) => a.slice(at(startsA, n), at(startsA, n + 1)).replace(/\n$/, "");
  const lineB = (n: number) => b.slice(at(startsB, n), at(startsB, n + 1)).replace(/\n$/, "");
  const ranges: TextRange[] = [];
  for (const hunk of file.hunks) {
    let nextOld = hunk.oldCount === 0 ? hunk.oldStart + 1 : hunk.oldStart;
    let nextNew = hunk.newCount === 0 ? hunk.newStart + 1 : hunk.newStart;
    let run: { oldFrom: number; oldTo: number; newFrom: number; newTo: number } | null = null;
    const close = () => {
      if (run === null) return;
      ranges.push({ fromA: at(startsA, run.oldFrom), toA: at(startsA, run.oldTo), fromB: at(startsB, run.newFrom), toB: at(startsB, run.newTo) });
      run = null;
    };
    for (const line of hunk.lines) {
      if (line.kind === " ") {
        close();
        if (lineA(nextOld) !== line.text || lineB(nextNew) !== line.text) return null;
        nextOld++;
        nextNew++;
        continue;
      }
      run ??= { oldFrom: nextOld, oldTo: nextOld, newFrom: nextNew, newTo: nextNew };
      if (line.kind === "-") {
        if (lineA(nextOld) !== line.text) return null;
        run.oldTo = ++nextOld;
      } else {
        if (lineB(nextNew) !== line.text) return null;
        run.newTo = ++nextNew;
      }
    }
    close();
  }
  return ranges;
}

// Where each hunk's controls go: above its first line on the new side (the
// line after the place, for a hunk with no new lines).
export interface HunkPlace {
  readonly header: string;
  readonly line: number; // 1-based line of the new side
}

export function hunkPlaces(file: FilePatch): HunkPlace[] {
  return file.hunks.map((h) => ({ header: h.header, line: Math.max(1, h.newCount === 0 ? h.newStart + 1 : h.newStart) }));
}

// The line of the other side that a changed line shows beside: a removed
// line beside the first line added in its place (the line after, where
// nothing was added), an added line beside the first line it replaced (the
// line after, where it replaced nothing).
function anchors(hunk: Hunk, side: "old" | "new"): Map<number, number> {
  const result = new Map<number, number>();
  const own = side === "new" ? "-" : "+";
  const other = (l: PatchLine) => (side === "new" ? l.newLine : l.oldLine);
  const lines = hunk.lines;
  for (let start = 0; start < lines.length; ) {
    if (lines[start].kind === " ") {
      start++;
      continue;
    }
    let end = start;
    while (end < lines.length && lines[end].kind !== " ") end++;
    const block = lines.slice(start, end);
    const replacing = block.find((l) => l.kind !== own);
    const after = lines.slice(end).find((l) => other(l) !== null);
    const before = [...lines.slice(0, start)].reverse().find((l) => other(l) !== null);
    const fallback = side === "new" ? Math.max(1, hunk.newStart) : Math.max(1, hunk.oldStart);
    const anchor = (replacing !== undefined ? other(replacing) : after !== undefined ? other(after) : before !== undefined ? other(before) : null) ?? fallback;
    for (const line of block) if (line.kind === own) result.set((side === "new" ? line.oldLine : line.newLine) ?? 0, anchor);
    start = end;
  }
  return result;
}

export interface LineSpan {
  readonly from: number; // 1-based, inclusive
  readonly to: number;
}

// The lines a selection chooses. On the new side: the added lines in it and
// the removed lines shown beside it; on the old side the other way round.
export function choiceFromSelection(file: FilePatch, side: "a" | "b", spans: readonly LineSpan[]): LineChoice {
  const inside = (n: number | null) => n !== null && spans.some((s) => n >= s.from && n <= s.to);
  const removed = new Set<number>();
  const added = new Set<number>();
  for (const hunk of file.hunks) {
    if (side === "b") {
      const beside = anchors(hunk, "new");
      for (const line of hunk.lines) {
        if (line.kind === "+" && inside(line.newLine)) added.add(line.newLine as number);
        if (line.kind === "-" && inside(beside.get(line.oldLine ?? 0) ?? null)) removed.add(line.oldLine as number);
      }
    } else {
      const beside = anchors(hunk, "old");
      for (const line of hunk.lines) {
        if (line.kind === "-" && inside(line.oldLine)) removed.add(line.oldLine as number);
        if (line.kind === "+" && inside(beside.get(line.newLine ?? 0) ?? null)) added.add(line.newLine as number);
      }
    }
  }
  return { removed, added };
}
