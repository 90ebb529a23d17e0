// The map's force layout: nodes push each other apart (repulsion), links
// pull their ends towards the link distance, gravity draws everything to the
// middle. Each step moves every node by the sum of its forces, at most the
// current temperature, which cools step by step until the layout settles.
// Nodes only push the nodes of nearby cells of a grid two link distances
// wide, so a step costs about the number of nodes, not its square, and a
// vault of ten thousand notes lays out in seconds.

export interface Forces {
  readonly repulsion: number; // 1 to 100
  readonly linkDistance: number; // in pixels
  readonly gravity: number; // 0 to 2
}

export const MAX_STEPS = 500;
const COOLING = 0.985;

export class ForceLayout {
  readonly x: Float64Array;
  readonly y: Float64Array;
  private readonly dx: Float64Array;
  private readonly dy: Float64Array;
  private temperature: number;
  private steps = 0;

  // `links` holds the two ends of each link, by node index, one after the
  // other; `start` gives a node its place, else it starts on a spiral.
  constructor(
    readonly count: number,
    private readonly links: Int32Array,
    private readonly forces: Forces,
    start: (index: number) => { x: number; y: number } | undefined = () => undefined,
  ) {
    this.x = new Float64Array(count);
    this.y = new Float64Array(count);
    this.dx = new Float64Array(count);
    this.dy = new Float64Array(count);
    const spacing = forces.linkDistance * 0.6;
    let placed = 0;
    for (let i = 0; i < count; i++) {
      const at = start(i);
      if (at !== undefined) {
        this.x[i] = at.x;
        this.y[i] = at.y;
        placed++;
        continue;
      }
      // A sunflower spiral: evenly spread, no two nodes on one spot.
      const r = spacing * Math.sqrt(i + 0.5);
      const angle = i * 2.399963229728653;
      this.x[i] = r * Math.cos(angle);
      this.y[i] = r * Math.sin(angle);
    }
    // A layout that mostly starts from known places moves them less.
    const fresh = count === 0 ? 1 : 1 - placed / count;
    this.temperature = forces.linkDistance * (0.3 + 2 * fresh);
  }

  get settled(): boolean {
    return this.steps >= MAX_STEPS || this.temperature < this.forces.linkDistance * 0.005;
  }

  // One step; false once settled.
  step(): boolean {
    if (this.settled) return false;
    const { x, y, dx, dy, count } = this;
    const k = this.forces.linkDistance;
    const push = (this.forces.repulsion / 40) * k * k;
    const cell = 2 * k;
    dx.fill(0);
    dy.fill(0);
    const grid = new Map<number, number[]>();
    const keyOf = (cx: number, cy: number) => (cx + 0x8000) * 0x10000 + (cy + 0x8000);
    for (let i = 0; i < count; i++) {
      const key = keyOf(Math.floor(x[i] / cell), Math.floor(y[i] / cell));
      const bucket = grid.get(key);
      if (bucket === undefined) grid.set(key, [i]);
      else bucket.push(i);
    }
    for (let i = 0; i < count; i++) {
      const cx = Math.floor(x[i] / cell);
      const cy = Math.floor(y[i] / cell);
      for (let ox = -1; ox <= 1; ox++)
        for (let oy = -1; oy <= 1; oy++) {
          const bucket = grid.get(keyOf(cx + ox, cy + oy));
          if (bucket === undefined) continue;
          for (const j of bucket) {
            if (j <= i) continue;
            let ex = x[i] - x[j];
            let ey = y[i] - y[j];
            let d2 = ex * ex + ey * ey;
            if (d2 < 1e-6) {
              // Two nodes on one spot part in a fixed direction.
              ex = ((i * 7 + j) % 13) - 6 || 1;
              ey = ((i * 3 + j) % 11) - 5 || 1;
              d2 = ex * ex + ey * ey;
            }
            if (d2 > cell * cell) continue;
            const f = push / d2; // push / d, along the unit vector
            dx[i] += ex * f;
            dy[i] += ey * f;
            dx[j] -= ex * f;
            dy[j] -= ey * f;
          }
        }
    }
    const links = this.links;
    for (let e = 0; e + 1 < links.length; e += 2) {
      const a = links[e];
      const b = links[e + 1];
      const ex = x[a] - x[b];
      const ey = y[a] - y[b];
      const d = Math.sqrt(ex * ex + ey * ey) || 1e-3;
      const f = d / k; // d² / k, along the unit vector
      dx[a] -= ex * f;
      dy[a] -= ey * f;
      dx[b] += ex * f;
      dy[b] += ey * f;
    }
    const pull = this.forces.gravity * 0.05;
    const limit = this.temperature;
    for (let i = 0; i < count; i++) {
      dx[i] -= x[i] * pull;
      dy[i] -= y[i] * pull;
      const length = Math.sqrt(dx[i] * dx[i] + dy[i] * dy[i]);
      if (length === 0) continue;
      const move = Math.min(length, limit) / length;
      x[i] += dx[i] * move;
      y[i] += dy[i] * move;
    }
    this.temperature *= COOLING;
    this.steps++;
    return !this.settled;
  }
}
