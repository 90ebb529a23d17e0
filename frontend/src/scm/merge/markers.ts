// The conflict blocks Git leaves in a working file, between "<<<<<<<" and
// ">>>>>>>" lines (with the common ancestor's lines after "|||||||" when the
// file was written in diff3 style), and a block settled by taking the
// current side, the incoming side, or both, current first.

export interface ConflictBlock {
  readonly from: number; // offset of the "<<<<<<<" line
  readonly to: number; // offset after the ">>>>>>>" line and its line break
  readonly current: string;
  readonly base: string | null;
  readonly incoming: string;
}

export type Take = "current" | "incoming" | "both";

const marker = (line: string, sign: string) => line === sign.repeat(7) || line.startsWith(`${sign.repeat(7)} `);

interface Line {
  readonly text: string;
  readonly from: number;
  readonly to: number; // after the line break
}

function lines(text: string): Line[] {
  const out: Line[] = [];
  let from = 0;
  while (from < text.length) {
    const end = text.indexOf("\n", from);
    const to = end === -1 ? text.length : end + 1;
    out.push({ text: text.slice(from, end === -1 ? text.length : end).replace(/\r$/, ""), from, to });
    from = to;
  }
  return out;
}

// The complete blocks of `text`, in order; an unfinished block is not one.
export function conflictBlocks(text: string): ConflictBlock[] {
  const blocks: ConflictBlock[] = [];
  const all = lines(text);
  for (let i = 0; i < all.length; i++) {
    if (!marker(all[i].text, "<")) continue;
    let base = -1;
    let middle = -1;
    let end = -1;
    for (let j = i + 1; j < all.length && end === -1; j++) {
      if (marker(all[j].text, "<")) break;
      if (middle === -1 && base === -1 && marker(all[j].text, "|")) base = j;
      else if (middle === -1 && all[j].text === "=======") middle = j;
      else if (middle !== -1 && marker(all[j].text, ">")) end = j;
    }
    if (middle === -1 || end === -1) continue;
    const slice = (a: number, b: number) => (a >= b ? "" : text.slice(all[a].from, all[b - 1].to));
    blocks.push({
      from: all[i].from,
      to: all[end].to,
      current: slice(i + 1, base === -1 ? middle : base),
      base: base === -1 ? null : slice(base + 1, middle),
      incoming: slice(middle + 1, end),
    });
    i = end;
  }
  return blocks;
}

// What a block is replaced by for `take`; sides that do not end their last
// line get a line break between them.
export function taken(block: ConflictBlock, take: Take): string {
  if (take === "current") return block.current;
  if (take === "incoming") return block.incoming;
  const joint = block.current !== "" && !block.current.endsWith("\n") ? "\n" : "";
  return block.current + joint + block.incoming;
}

export function settle(text: string, block: ConflictBlock, take: Take): string {
  return text.slice(0, block.from) + taken(block, take) + text.slice(block.to);
}
