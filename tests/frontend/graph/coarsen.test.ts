// Coarsening a map's graph: pairs joined along links only, every node in
// exactly one coarse node, the coarse links those between different coarse
// nodes (once each), the weights adding up to the nodes held; and the run of
// coarser graphs stopping on graphs that do not shrink.
import { COARSE_ENOUGH, coarsen, coarserGraphs } from "@src/graph/coarsen";

const chain = (n: number) => Int32Array.from(Array.from({ length: n - 1 }, (_, i) => [i, i + 1]).flat());
const star = (leaves: number) => Int32Array.from(Array.from({ length: leaves }, (_, i) => [0, i + 1]).flat());
const ones = (n: number) => new Int32Array(n).fill(1);

function linked(links: Int32Array): Set<string> {
  const pairs = new Set<string>();
  for (let e = 0; e < links.length; e += 2) pairs.add(`${Math.min(links[e], links[e + 1])}-${Math.max(links[e], links[e + 1])}`);
  return pairs;
}

describe("one step coarser", () => {
  it.each([
    // name, nodes, links, coarse nodes
    ["a chain of six", 6, chain(6), 3],
    ["a chain of five", 5, chain(5), 3],
    ["a star of five leaves", 6, star(5), 5],
    ["nodes without links", 4, new Int32Array(), 4],
    ["a pair linked twice and a loop", 3, Int32Array.from([0, 1, 1, 0, 2, 2]), 2],
  ])("%s", (_, count, links, expected) => {
    const coarse = coarsen(count, links, ones(count));
    expect(coarse.count).toBe(expected);
    // Every node has one coarse node, holding at most two, joined only
    // along a link.
    const members = Array.from({ length: coarse.count }, () => [] as number[]);
    coarse.parent.forEach((p, i) => members[p].push(i));
    const pairs = linked(links);
    for (const held of members) {
      expect(held.length === 1 || held.length === 2).toBe(true);
      if (held.length === 2) expect(pairs.has(`${held[0]}-${held[1]}`)).toBe(true);
    }
    expect([...coarse.weight]).toEqual(members.map((m) => m.length));
    // The coarse links: one per pair of coarse nodes that fine links join.
    const want = new Set<string>();
    for (let e = 0; e < links.length; e += 2) {
      const [a, b] = [coarse.parent[links[e]], coarse.parent[links[e + 1]]];
      if (a !== b) want.add(`${Math.min(a, b)}-${Math.max(a, b)}`);
    }
    expect(linked(coarse.links)).toEqual(want);
    expect(coarse.links.length / 2).toBe(want.size);
  });

  it("joins a node to the lighter of its free neighbours", () => {
    // A triangle: node 0 links to 1 (holding three) and 2 (holding one).
    const coarse = coarsen(3, Int32Array.from([0, 1, 1, 2, 2, 0]), Int32Array.from([1, 3, 1]));
    expect(coarse.parent[0]).toBe(coarse.parent[2]);
    expect([...coarse.weight].sort()).toEqual([2, 3]);
  });
});

describe("the coarser graphs", () => {
  it("shrink a chain to a small one, the weights always adding up to the nodes", () => {
    const graphs = coarserGraphs(1000, chain(1000));
    expect(graphs.length).toBeGreaterThan(3);
    expect(graphs[graphs.length - 1].count).toBeLessThanOrEqual(COARSE_ENOUGH);
    for (const g of graphs) expect(g.weight.reduce((s, w) => s + w, 0)).toBe(1000);
    for (let i = 1; i < graphs.length; i++) expect(graphs[i].parent).toHaveLength(graphs[i - 1].count);
  });

  it.each([
    ["without links", 500, new Int32Array()],
    ["a star", 500, star(499)],
    ["small", COARSE_ENOUGH, chain(COARSE_ENOUGH)],
  ])("are none for a graph %s", (_, count, links) => {
    expect(coarserGraphs(count, links)).toEqual([]);
  });
});
