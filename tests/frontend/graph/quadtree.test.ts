// The quadtree's push against the sum over every pair: exact with theta 0,
// close with the map's theta on scattered and clustered nodes, nothing from
// beyond the range, and nodes on one spot (many of them, deeper than the
// tree splits) pushed apart in opposite directions, every push a number.
import { THETA } from "@src/graph/forces";
import { Quadtree, type Repulsion } from "@src/graph/quadtree";

function exact(x: Float64Array, y: Float64Array, { strength, range }: Repulsion): [Float64Array, Float64Array] {
  const fx = new Float64Array(x.length);
  const fy = new Float64Array(x.length);
  for (let i = 0; i < x.length; i++)
    for (let j = 0; j < x.length; j++) {
      if (i === j) continue;
      const [ex, ey] = [x[i] - x[j], y[i] - y[j]];
      const d2 = ex * ex + ey * ey;
      if (d2 > range * range) continue;
      fx[i] += (ex * strength) / d2;
      fy[i] += (ey * strength) / d2;
    }
  return [fx, fy];
}

function pushed(x: Float64Array, y: Float64Array, repulsion: Repulsion): [Float64Array, Float64Array] {
  const fx = new Float64Array(x.length);
  const fy = new Float64Array(x.length);
  const tree = new Quadtree();
  tree.build(x, y, x.length);
  tree.push(repulsion, fx, fy);
  return [fx, fy];
}

function points(count: number, spread: (random: () => number, i: number) => [number, number]): [Float64Array, Float64Array] {
  let state = 17;
  const random = () => (state = (state * 48271) % 2147483647) / 2147483647;
  const x = new Float64Array(count);
  const y = new Float64Array(count);
  for (let i = 0; i < count; i++) [x[i], y[i]] = spread(random, i);
  return [x, y];
}

const scattered = points(400, (r) => [r() * 2000, r() * 2000]);
// Five tight clusters far apart, and a line.
const clustered = points(400, (r, i) => (i < 350 ? [(i % 5) * 900 + r() * 60, Math.floor((i % 5) / 2) * 700 + r() * 60] : [i * 3, -500]));

describe("the quadtree's push", () => {
  it.each([
    ["scattered nodes", scattered, Infinity],
    ["clustered nodes", clustered, Infinity],
    ["clustered nodes, the push reaching 800", clustered, 800],
  ])("on %s (range %s) is the sum over every pair with theta 0, and near it with the map's theta", (_, [x, y], range) => {
    const repulsion = { strength: 6400, range, theta: 0 };
    const [wantX, wantY] = exact(x, y, repulsion);
    const [gotX, gotY] = pushed(x, y, repulsion);
    for (let i = 0; i < x.length; i++) {
      expect(gotX[i]).toBeCloseTo(wantX[i], 6);
      expect(gotY[i]).toBeCloseTo(wantY[i], 6);
    }
    // Approximated: the error, over all nodes, a few hundredths of the push.
    const [nearX, nearY] = pushed(x, y, { ...repulsion, theta: THETA });
    let error = 0;
    let size = 0;
    for (let i = 0; i < x.length; i++) {
      error += (nearX[i] - wantX[i]) ** 2 + (nearY[i] - wantY[i]) ** 2;
      size += wantX[i] ** 2 + wantY[i] ** 2;
    }
    expect(Math.sqrt(error / size)).toBeLessThan(0.05);
  });

  it("gives nothing from beyond its range", () => {
    const [fx, fy] = pushed(Float64Array.from([0, 100, 5000]), Float64Array.from([0, 0, 0]), { strength: 6400, range: 800, theta: THETA });
    expect([fx[2], fy[2]]).toEqual([0, 0]);
    expect(fx[0]).toBeCloseTo(-64, 9);
    expect(fx[1]).toBeCloseTo(64, 9);
  });

  it.each([2, 3, 50])("parts %i nodes on one spot, each pair in opposite directions", (count) => {
    const x = new Float64Array(count).fill(7);
    const y = new Float64Array(count).fill(-3);
    const [fx, fy] = pushed(x, y, { strength: 6400, range: 800, theta: THETA });
    expect([...fx, ...fy].every(Number.isFinite)).toBe(true);
    for (let i = 0; i < count; i++) expect(Math.hypot(fx[i], fy[i])).toBeGreaterThan(0);
    if (count === 2) {
      expect(fx[0]).toBeCloseTo(-fx[1], 6);
      expect(fy[0]).toBeCloseTo(-fy[1], 6);
    }
    // The pushes balance: no spot drifts as a whole.
    const sum = Math.hypot(fx.reduce((a, b) => a + b, 0), fy.reduce((a, b) => a + b, 0));
    expect(sum).toBeLessThan(1e-6 * Math.max(...fx.map(Math.abs)));
  });

  it("is rebuilt for each set of places, however many", () => {
    const tree = new Quadtree();
    for (const count of [0, 1, 300, 5]) {
      const [x, y] = points(count, (r) => [r() * 100, r() * 100]);
      const fx = new Float64Array(count);
      const fy = new Float64Array(count);
      tree.build(x, y, count);
      tree.push({ strength: 100, range: Infinity, theta: 0 }, fx, fy);
      const [wantX] = exact(x, y, { strength: 100, range: Infinity, theta: 0 });
      for (let i = 0; i < count; i++) expect(fx[i]).toBeCloseTo(wantX[i], 6);
    }
  });
});
