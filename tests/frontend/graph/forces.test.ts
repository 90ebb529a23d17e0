// The map's force layout: it settles, linked notes end up nearer each other
// than unlinked ones, no two nodes stay on one spot, places it is given are
// kept close, and gravity holds the nodes together.
import { ForceLayout, MAX_STEPS } from "@src/graph/forces";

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
