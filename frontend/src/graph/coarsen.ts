// A graph made coarser for laying out large maps in stages: nodes joined in
// pairs along their links, each pair one node of the coarser graph, the
// links between pairs its links. A node joins the linked node that holds the
// fewest nodes so far, so the coarse nodes stay about one size; nodes with
// no free linked node stay alone. Coarsening goes on until the graph is
// small or no longer shrinks much (many nodes without links, a star).

export interface CoarseGraph {
  readonly count: number;
  readonly links: Int32Array; // the two ends of each link, one after the other
  // Per node of the finer graph, its node here.
  readonly parent: Int32Array;
  // Per node here, how many nodes of the finest graph it holds.
  readonly weight: Int32Array;
}

// A graph is coarse enough below this many nodes, and coarsening stops once a
// step keeps more than this share of them.
export const COARSE_ENOUGH = 60;
const LEAST_SHRINK = 0.8;

// The neighbours of every node, both ways, as offsets into one list.
function neighbours(count: number, links: Int32Array): { start: Int32Array; list: Int32Array } {
  const start = new Int32Array(count + 1);
  for (let e = 0; e < links.length; e++) start[links[e] + 1]++;
  for (let i = 0; i < count; i++) start[i + 1] += start[i];
  const fill = start.slice(0, count);
  const list = new Int32Array(links.length);
  for (let e = 0; e + 1 < links.length; e += 2) {
    const [a, b] = [links[e], links[e + 1]];
    list[fill[a]++] = b;
    list[fill[b]++] = a;
  }
  return { start, list };
}

// One step coarser: `weight` gives each node how many finest nodes it holds.
export function coarsen(count: number, links: Int32Array, weight: Int32Array): CoarseGraph {
  const { start, list } = neighbours(count, links);
  const parent = new Int32Array(count).fill(-1);
  // Nodes with few links first: a leaf joins its only neighbour before that
  // neighbour is taken by another.
  const order = Array.from({ length: count }, (_, i) => i).sort((a, b) => start[a + 1] - start[a] - (start[b + 1] - start[b]) || a - b);
  const weights: number[] = [];
  for (const i of order) {
    if (parent[i] !== -1) continue;
    let mate = -1;
    for (let k = start[i]; k < start[i + 1]; k++) {
      const j = list[k];
      if (j !== i && parent[j] === -1 && (mate === -1 || weight[j] < weight[mate])) mate = j;
    }
    parent[i] = weights.length;
    if (mate !== -1) parent[mate] = weights.length;
    weights.push(weight[i] + (mate === -1 ? 0 : weight[mate]));
  }
  const seen = new Set<number>();
  const ends: number[] = [];
  const coarse = weights.length;
  for (let e = 0; e + 1 < links.length; e += 2) {
    const [a, b] = [parent[links[e]], parent[links[e + 1]]];
    if (a === b) continue;
    const key = a < b ? a * coarse + b : b * coarse + a;
    if (seen.has(key)) continue;
    seen.add(key);
    ends.push(a, b);
  }
  return { count: coarse, links: Int32Array.from(ends), parent, weight: Int32Array.from(weights) };
}

// The coarser graphs of a graph, from the first step coarser to the
// coarsest; none when the graph is small or does not shrink.
export function coarserGraphs(count: number, links: Int32Array): CoarseGraph[] {
  const graphs: CoarseGraph[] = [];
  let now: { readonly count: number; readonly links: Int32Array; readonly weight: Int32Array } = { count, links, weight: new Int32Array(count).fill(1) };
  while (now.count > COARSE_ENOUGH) {
    const next = coarsen(now.count, now.links, now.weight);
    if (next.count > now.count * LEAST_SHRINK) break;
    graphs.push(next);
    now = next;
  }
  return graphs;
}
