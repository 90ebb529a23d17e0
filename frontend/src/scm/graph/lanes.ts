// The history graph's lanes: commits in the log's order (children before
// parents), each placed in a lane, with the lines that join it to its
// children above and its parents below. A lane is kept for the commit it
// waits for; a commit's first parent continues its lane, each further parent
// of a merge takes a lane of its own (or joins the lane already waiting for
// it), and a lane that ends is free for the next new line of history. Each
// lane keeps one colour from where it starts.

export interface GraphCommit {
  readonly id: string;
  readonly parentIds: readonly string[];
}

export interface Line {
  readonly from: number; // lane at the top of the row (or the node)
  readonly to: number; // lane at the bottom of the row (or the node)
  readonly color: number;
}

export interface GraphRow {
  readonly lane: number; // the commit's own
  readonly color: number;
  readonly incoming: readonly Line[]; // top edge → node: the children's lines arriving
  readonly outgoing: readonly Line[]; // node → bottom edge: to the parents' lanes
  readonly through: readonly Line[]; // top → bottom: lines passing by
  readonly width: number; // lanes in use in this row
}

export const PALETTE_SIZE = 8;

export function graphLanes(commits: readonly GraphCommit[]): GraphRow[] {
  const waiting: (string | null)[] = []; // per lane, the id it waits for
  const colors: number[] = [];
  let nextColor = 0;
  const rows: GraphRow[] = [];
  const freeLane = (): number => {
    const free = waiting.indexOf(null);
    return free >= 0 ? free : waiting.length;
  };
  for (const commit of commits) {
    const arriving = waiting.flatMap((id, lane) => (id === commit.id ? [lane] : []));
    const lane = arriving.length > 0 ? arriving[0] : freeLane();
    if (arriving.length === 0) {
      waiting[lane] = commit.id;
      colors[lane] = nextColor++ % PALETTE_SIZE;
    }
    const color = colors[lane];
    const incoming = arriving.map((from) => ({ from, to: lane, color: colors[from] }));
    const through: Line[] = [];
    waiting.forEach((id, l) => {
      if (id !== null && id !== commit.id) through.push({ from: l, to: l, color: colors[l] });
    });
    for (const l of arriving) waiting[l] = null;
    waiting[lane] = null;

    const outgoing: Line[] = [];
    commit.parentIds.forEach((parent, index) => {
      const already = waiting.indexOf(parent);
      if (already >= 0) {
        outgoing.push({ from: lane, to: already, color: index === 0 ? color : colors[already] });
        return;
      }
      const target = index === 0 ? lane : freeLane();
      waiting[target] = parent;
      if (index > 0) colors[target] = nextColor++ % PALETTE_SIZE;
      outgoing.push({ from: lane, to: target, color: index === 0 ? color : colors[target] });
    });
    while (waiting.length > 0 && waiting[waiting.length - 1] === null) waiting.pop();
    const used = Math.max(lane + 1, ...through.map((l) => l.to + 1), ...outgoing.map((l) => l.to + 1), ...incoming.map((l) => l.from + 1));
    rows.push({ lane, color, incoming, outgoing, through, width: used });
  }
  return rows;
}
