// A unified patch as the native side renders it (file headers, "@@" hunk
// headers, lines prefixed with " ", "-" or "+", and the "\ No newline at end
// of file" notes), read into files, hunks and numbered lines. A hunk keeps its
// header line exactly, since the hunk commands name a hunk by it.

export type LineKind = " " | "-" | "+";

export interface PatchLine {
  readonly kind: LineKind;
  readonly text: string; // without the prefix and the line feed
  readonly noNewline: boolean; // the file ends in this line, without a line feed
  readonly oldLine: number | null; // 1-based, on the old side (context and removed lines)
  readonly newLine: number | null; // 1-based, on the new side (context and added lines)
}

export interface HunkRanges {
  readonly oldStart: number;
  readonly oldCount: number;
  readonly newStart: number;
  readonly newCount: number;
}

export interface Hunk extends HunkRanges {
  readonly header: string;
  readonly lines: readonly PatchLine[];
}

export interface FilePatch {
  // The lines before the first hunk ("diff --git …", "index …", "--- …", "+++ …").
  readonly headerLines: readonly string[];
  readonly oldPath: string | null; // null for a file the patch creates
  readonly newPath: string | null; // null for a file the patch deletes
  readonly binary: boolean;
  readonly hunks: readonly Hunk[];
}

const NO_NEWLINE = "\\ No newline at end of file";

function number(text: string): number | null {
  const digits = text.startsWith("+") ? text.slice(1) : text;
  if (!/^\d+$/.test(digits)) return null;
  const value = Number(digits);
  return value <= 0xffffffff ? value : null;
}

function range(text: string): [number, number] | null {
  const comma = text.indexOf(",");
  const start = number(comma < 0 ? text : text.slice(0, comma));
  const count = comma < 0 ? 1 : number(text.slice(comma + 1));
  return start === null || count === null ? null : [start, count];
}

// "@@ -3,4 +3,5 @@ context": the four numbers, or null for any other line
// (the same reading the native hunk commands give a header).
export function hunkRanges(header: string): HunkRanges | null {
  if (!header.startsWith("@@ -")) return null;
  const plus = header.indexOf(" +", 4);
  if (plus < 0) return null;
  const close = header.indexOf(" @@", plus + 2);
  const newText = header.slice(plus + 2, close < 0 ? undefined : close);
  if (newText === "") return null;
  const old = range(header.slice(4, plus));
  const added = range(newText);
  if (old === null || added === null) return null;
  return { oldStart: old[0], oldCount: old[1], newStart: added[0], newCount: added[1] };
}

// The path of a "--- a/x" or "+++ b/x" line; null for /dev/null. Quoted
// names ("a/caf\303\251.md") are read with their escapes.
function headerPath(line: string): string | null {
  let name = line.slice(4);
  const tab = name.indexOf("\t");
  if (tab >= 0 && !name.startsWith('"')) name = name.slice(0, tab);
  if (name === "/dev/null") return null;
  if (name.startsWith('"') && name.endsWith('"')) name = unquote(name.slice(1, -1));
  return name.replace(/^[ab]\//, "");
}

function unquote(text: string): string {
  const bytes: number[] = [];
  const encoder = new TextEncoder();
  const escapes: Record<string, number> = { n: 10, t: 9, '"': 34, "\\": 92, a: 7, b: 8, f: 12, r: 13, v: 11 };
  for (let i = 0; i < text.length; i++) {
    const c = text[i];
    if (c !== "\\") {
      bytes.push(...encoder.encode(c));
      continue;
    }
    const next = text[i + 1] ?? "";
    if (/[0-7]/.test(next)) {
      bytes.push(parseInt(text.slice(i + 1, i + 4), 8));
      i += 3;
    } else {
      bytes.push(escapes[next] ?? next.charCodeAt(0));
      i += 1;
    }
  }
  return new TextDecoder().decode(new Uint8Array(bytes));
}

export function parsePatch(patch: string): FilePatch[] {
  const lines = patch.split("\n");
  if (lines[lines.length - 1] === "") lines.pop();
  const files: FilePatch[] = [];
  let header: string[] = [];
  let hunks: Hunk[] = [];
  let binary = false;
  let hunk: { header: string; ranges: HunkRanges; lines: PatchLine[]; old: number; new: number } | null = null;

  const endHunk = () => {
    if (hunk !== null) hunks.push({ header: hunk.header, ...hunk.ranges, lines: hunk.lines });
    hunk = null;
  };
  const endFile = () => {
    endHunk();
    if (header.length === 0 && hunks.length === 0) return;
    const minus = header.find((l) => l.startsWith("--- "));
    const plus = header.find((l) => l.startsWith("+++ "));
    const fromDiff = /^diff --git a\/(.*) b\/(.*)$/.exec(header[0] ?? "");
    const created = header.some((l) => l.startsWith("new file mode"));
    const deleted = header.some((l) => l.startsWith("deleted file mode"));
    files.push({
      headerLines: header,
      oldPath: minus !== undefined ? headerPath(minus) : created ? null : (fromDiff?.[1] ?? null),
      newPath: plus !== undefined ? headerPath(plus) : deleted ? null : (fromDiff?.[2] ?? null),
      binary,
      hunks,
    });
    header = [];
    hunks = [];
    binary = false;
  };

  for (const line of lines) {
    if (line.startsWith("diff --git ")) {
      endFile();
      header.push(line);
      continue;
    }
    const ranges = line.startsWith("@@") ? hunkRanges(line) : null;
    if (ranges !== null) {
      endHunk();
      const firstOld = ranges.oldCount === 0 ? ranges.oldStart + 1 : ranges.oldStart;
      const firstNew = ranges.newCount === 0 ? ranges.newStart + 1 : ranges.newStart;
      hunk = { header: line, ranges, lines: [], old: firstOld, new: firstNew };
      continue;
    }
    if (hunk === null) {
      if (line.startsWith("Binary files ") || line === "GIT binary patch") binary = true;
      header.push(line);
      continue;
    }
    const current = hunk as { lines: PatchLine[]; old: number; new: number };
    if (line === NO_NEWLINE || line.startsWith("\\ ")) {
      const last = current.lines.pop();
      if (last !== undefined) current.lines.push({ ...last, noNewline: true });
      continue;
    }
    const kind = line[0];
    const text = line.slice(1);
    if (kind === "-") current.lines.push({ kind: "-", text, noNewline: false, oldLine: current.old++, newLine: null });
    else if (kind === "+") current.lines.push({ kind: "+", text, noNewline: false, oldLine: null, newLine: current.new++ });
    else current.lines.push({ kind: " ", text, noNewline: false, oldLine: current.old++, newLine: current.new++ });
  }
  endFile();
  return files;
}
