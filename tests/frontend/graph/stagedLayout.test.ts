// A large map laid out in stages: it settles, every place a number, with
// linked notes far nearer than others and its energy no worse than the one
// stage layout's, in fewer steps on the full graph; while a coarse stage
// runs, the places shown are the full graph's, a joined pair on one spot;
// one seed, one layout. Small maps, and maps whose nodes have places, keep
// the one stage layout.
import { ForceLayout, PUSH_RANGE } from "@src/graph/forces";
import { STAGED_FROM, layoutOf } from "@src/graph/stagedLayout";

const FORCES = { repulsion: 40, linkDistance: 80, gravity: 0.5 };
const NOWHERE = () => undefined;

// A random tree of `count` nodes with half as many links again, and a few
// nodes without links.
function graph(count: number, seed: number): Int32Array {
  let state = seed;
  const random = () => (state = (state * 48271) % 2147483647) / 2147483647;
  const ends: number[] = [];
  for (let i = 1; i < count - 20; i++) ends.push(i, Math.floor(random() * i));
  for (let i = 0; i < count / 2; i++) {
    const [a, b] = [Math.floor(random() * (count - 20)), Math.floor(random() * (count - 20))];
    if (a !== b) ends.push(a, b);
  }
  return Int32Array.from(ends);
}

const COUNT = STAGED_FROM + 200;
const LINKS = graph(COUNT, 11);

type Places = { readonly x: Float64Array; readonly y: Float64Array; readonly count: number };
const distance = (l: Places, a: number, b: number) => Math.hypot(l.x[a] - l.x[b], l.y[a] - l.y[b]);

// As the forces see it: links as d³/3k, the push as -strength·ln d (flat
// beyond its range), gravity as pull·|p|²/2.
function energy(l: Places, links: Int32Array): number {
  const k = FORCES.linkDistance;
  const strength = (FORCES.repulsion / 40) * k * k;
  let sum = 0;
  for (let e = 0; e < links.length; e += 2) sum += distance(l, links[e], links[e + 1]) ** 3 / (3 * k);
  for (let i = 0; i < l.count; i++) {
    sum += ((FORCES.gravity * 0.05) / 2) * (l.x[i] ** 2 + l.y[i] ** 2);
    for (let j = i + 1; j < l.count; j++) sum -= strength * Math.log(Math.min(PUSH_RANGE * k, Math.max(1e-9, distance(l, i, j))));
  }
  return sum;
}

const median = (list: number[]) => list.sort((p, q) => p - q)[list.length >> 1];

describe("the staged layout of a large map", () => {
  it("settles to places as good as one stage gives, in fewer steps on the full graph", { timeout: 120_000 }, () => {
    const staged = layoutOf(COUNT, LINKS, FORCES, NOWHERE, 1);
    // Seen during a coarse stage: the full graph's places, pairs on one spot.
    for (let i = 0; i < 5; i++) staged.step();
    expect(staged.x).toHaveLength(COUNT);
    expect(new Set(staged.x).size).toBeLessThan(COUNT * 0.75);
    let fullSteps = 0;
    let shown = new Set(staged.x).size;
    while (staged.step()) {
      const now = new Set(staged.x).size;
      if (now === COUNT && shown === COUNT) fullSteps++;
      shown = now;
    }
    expect(staged.settled).toBe(true);
    expect([...staged.x, ...staged.y].every(Number.isFinite)).toBe(true);
    const single = new ForceLayout(COUNT, LINKS, FORCES, NOWHERE, 1);
    while (single.step());
    expect(fullSteps).toBeLessThan(single.steps / 3);
    expect(energy(staged, LINKS)).toBeLessThan(energy(single, LINKS) + Math.abs(energy(single, LINKS)) * 0.002);
    const linked = [];
    for (let e = 0; e < LINKS.length; e += 2) linked.push(distance(staged, LINKS[e], LINKS[e + 1]));
    const any = Array.from({ length: COUNT }, (_, i) => distance(staged, i, (i * 7919 + 13) % COUNT));
    expect(median(linked)).toBeGreaterThan(FORCES.linkDistance * 0.5);
    expect(median(linked) * 2).toBeLessThan(median(any));
  });

  it("lays out the same for one seed", { timeout: 60_000 }, () => {
    const run = () => {
      const layout = layoutOf(COUNT, LINKS, FORCES, NOWHERE, 4);
      while (layout.step());
      return [...layout.x, ...layout.y];
    };
    expect(run()).toEqual(run());
  });

  it.each([
    ["a small map", STAGED_FROM - 1, NOWHERE],
    ["a map whose nodes have places", COUNT, (i: number) => (i % 2 === 0 ? { x: i, y: -i } : undefined)],
  ])("is the one stage layout for %s", (_, count, start) => {
    const links = graph(count, 5);
    expect(layoutOf(count, links, FORCES, start, 1)).toBeInstanceOf(ForceLayout);
  });
});
