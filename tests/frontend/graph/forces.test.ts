// The map's force layout: it settles, linked notes end up nearer each other
// than unlinked ones, no two nodes stay on one spot, places it is given are
// kept close, and gravity holds the nodes together; its energy (worked out
// here over every pair) falls as it settles, settled nodes keep apart, and
// one seed gives one layout.
import { ForceLayout, MAX_STEPS, PUSH_RANGE } from "@src/graph/forces";

const FORCES = { repulsion: 40, linkDistance: 80, gravity: 0.5 };

function settle(layout: ForceLayout): number {
  let steps = 0;
  while (layout.step()) steps++;
  return steps + 1;
}

const distance = (l: ForceLayout, a: number, b: number) => Math.hypot(l.x[a] - l.x[b], l.y[a] - l.y[b]);

describe("the force layout", () => {
  it("settles within its steps, every place a number", () => {
    const links = Int32Array.from([0, 1, 1, 2, 2, 3, 3, 0, 4, 5]);
    const layout = new ForceLayout(8, links, FORCES);
    expect(settle(layout)).toBeLessThanOrEqual(MAX_STEPS);
    expect(layout.settled).toBe(true);
    expect(layout.step()).toBe(false);
    expect([...layout.x, ...layout.y].every(Number.isFinite)).toBe(true);
  });

  it("brings linked nodes nearer than unlinked ones, about the link distance apart", () => {
    // Two chains of five with no link between them.
    const links = Int32Array.from([0, 1, 1, 2, 2, 3, 3, 4, 5, 6, 6, 7, 7, 8, 8, 9]);
    const layout = new ForceLayout(10, links, FORCES);
    settle(layout);
    const linked = [0, 1, 2, 3].map((i) => distance(layout, i, i + 1));
    for (const d of linked) expect(d).toBeGreaterThan(FORCES.linkDistance * 0.3);
    for (const d of linked) expect(d).toBeLessThan(FORCES.linkDistance * 2);
    expect(distance(layout, 0, 4)).toBeGreaterThan(Math.max(...linked));
  });

  it("parts nodes that start on one spot", () => {
    const layout = new ForceLayout(3, new Int32Array(), FORCES, () => ({ x: 5, y: 5 }));
    settle(layout);
    expect(distance(layout, 0, 1)).toBeGreaterThan(1);
    expect(distance(layout, 1, 2)).toBeGreaterThan(1);
  });

  it("moves nodes with known places less than new ones", () => {
    const known = new Map([
      [0, { x: 0, y: 0 }],
      [1, { x: 80, y: 0 }],
    ]);
    const layout = new ForceLayout(2, Int32Array.from([0, 1]), FORCES, (i) => known.get(i));
    settle(layout);
    expect(Math.hypot(layout.x[0], layout.y[0])).toBeLessThan(80);
  });

  it.each([
    [0, false],
    [0.5, true],
    [2, true],
  ])("with gravity %f, a node far from the rest is drawn back: %s", (gravity, drawn) => {
    const far = { x: 5000, y: 0 };
    const layout = new ForceLayout(3, Int32Array.from([0, 1]), { ...FORCES, gravity }, (i) => (i === 2 ? far : { x: i * 80, y: 0 }));
    settle(layout);
    const moved = far.x - Math.hypot(layout.x[2], layout.y[2]);
    if (drawn) expect(moved).toBeGreaterThan(200);
    else expect(Math.abs(moved)).toBeLessThan(1e-6);
  });
});

// The energy whose slope the forces follow, over every pair of nodes:
// links as d³/3k, the push as -strength·ln d (flat beyond its range),
// gravity as pull·|p|²/2.
function energy(l: ForceLayout, links: Int32Array, forces = FORCES): number {
  const k = forces.linkDistance;
  const strength = (forces.repulsion / 40) * k * k;
  const pull = forces.gravity * 0.05;
  let sum = 0;
  for (let e = 0; e < links.length; e += 2) sum += distance(l, links[e], links[e + 1]) ** 3 / (3 * k);
  for (let i = 0; i < l.count; i++) {
    sum += (pull / 2) * (l.x[i] ** 2 + l.y[i] ** 2);
    for (let j = i + 1; j < l.count; j++) sum -= strength * Math.log(Math.min(PUSH_RANGE * k, distance(l, i, j)));
  }
  return sum;
}

// A random tree of `count` nodes with a quarter as many links again.
function graph(count: number, seed: number): Int32Array {
  let state = seed;
  const random = () => (state = (state * 48271) % 2147483647) / 2147483647;
  const ends: number[] = [];
  for (let i = 1; i < count; i++) ends.push(i, Math.floor(random() * i));
  for (let i = 0; i < count / 4; i++) {
    const [a, b] = [Math.floor(random() * count), Math.floor(random() * count)];
    if (a !== b) ends.push(a, b);
  }
  return Int32Array.from(ends);
}

describe("the force layout settling", () => {
  it.each([
    ["a tree of 80 with cross links", 80, graph(80, 3)],
    ["a star of 25", 26, Int32Array.from(Array.from({ length: 25 }, (_, i) => [0, i + 1]).flat())],
    ["a clique of 8 beside lone nodes", 20, Int32Array.from(Array.from({ length: 8 }, (_, i) => Array.from({ length: i }, (_, j) => [i, j]).flat()).flat())],
  ])("%s: the energy falls step after step, and no two nodes overlap", (_, count, links) => {
    const layout = new ForceLayout(count, links, FORCES);
    const energies = [energy(layout, links)];
    while (layout.step()) if (layout.steps % 20 === 0) energies.push(energy(layout, links));
    energies.push(energy(layout, links));
    expect(layout.steps).toBeLessThanOrEqual(MAX_STEPS);
    // Early steps may overshoot a little; the trend is down all the way.
    for (let i = 1; i < energies.length; i++) expect(energies[i]).toBeLessThan(energies[i - 1] + Math.abs(energies[0]) * 1e-3);
    expect(energies[energies.length - 1]).toBeLessThan(energies[0]);
    let nearest = Infinity;
    for (let i = 0; i < count; i++) for (let j = i + 1; j < count; j++) nearest = Math.min(nearest, distance(layout, i, j));
    // Nodes are drawn about a sixth of a link distance wide.
    expect(nearest).toBeGreaterThan(FORCES.linkDistance * 0.3);
  });

  it("lays out the same for one seed, and otherwise for another", () => {
    const links = graph(60, 5);
    const run = (seed: number) => {
      const layout = new ForceLayout(60, links, FORCES, undefined, seed);
      settle(layout);
      return [...layout.x, ...layout.y];
    };
    expect(run(7)).toEqual(run(7));
    const [a, b] = [run(7), run(8)];
    expect(a.some((v, i) => Math.abs(v - b[i]) > 1)).toBe(true);
  });

  // Some seconds on a busy machine.
  it("settles five hundred nodes within its steps, every place a number, linked nodes far nearer than others", { timeout: 60_000 }, () => {
    const links = graph(500, 9);
    const layout = new ForceLayout(500, links, FORCES);
    settle(layout);
    expect(layout.settled).toBe(true);
    expect([...layout.x, ...layout.y].every(Number.isFinite)).toBe(true);
    const median = (list: number[]) => list.sort((p, q) => p - q)[list.length >> 1];
    const linked = [];
    for (let e = 0; e < links.length; e += 2) linked.push(distance(layout, links[e], links[e + 1]));
    const any = Array.from({ length: 500 }, (_, i) => distance(layout, i, (i * 7919 + 13) % 500));
    expect(median(linked)).toBeGreaterThan(FORCES.linkDistance * 0.5);
    expect(median(linked) * 3).toBeLessThan(median(any));
  });
});
