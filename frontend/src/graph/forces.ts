// The map's force layout: nodes push each other apart (repulsion, out to four
// link distances), links pull their ends towards the link distance, gravity
// draws everything to the middle. Each step moves every node by the sum of
// its forces, at most the current temperature, which cools step by step; the
// layout has settled when the temperature is low, when no node moved more
// than a small share of the link distance, or after `MAX_STEPS` steps. The
// push of all nodes on each is read from a quadtree (Barnes–Hut), so a step
// costs about n log n and ten thousand notes lay out in a few hundred steps.
// New nodes start on a sunflower spiral turned and shaken by the seed: one
// seed, one layout.
import { Quadtree } from "./quadtree";

export interface Forces {
  readonly repulsion: number; // 1 to 100
  readonly linkDistance: number; // in pixels
  readonly gravity: number; // 0 to 2
}

export const MAX_STEPS = 500;
const COOLING = 0.985;
// How far a node pushes, in link distances.
export const PUSH_RANGE = 4;
// How coarse the quadtree's view of far nodes may be (cell width over distance).
export const THETA = 0.8;
// Below these shares of the link distance, the temperature or the largest
// move of a step, the layout has settled.
const COLD = 0.005;
const STILL = 0.002;
const MIN_GAIN = 1 / 64;

export type Place = { readonly x: number; readonly y: number };

// How a layout cools: it starts letting a node move `heat` link distances a
// step, and that shrinks by `cooling` each step. Without one, a layout
// starts the hotter the fewer of its nodes have places.
export interface Schedule {
  readonly heat: number;
  readonly cooling: number;
}

export class ForceLayout {
  readonly x: Float64Array;
  readonly y: Float64Array;
  private readonly dx: Float64Array;
  private readonly dy: Float64Array;
  // Per node, one over one more than its links: a node held by many links
  // moves less for the same force, so it does not swing past its place.
  private readonly ease: Float64Array;
  // Per node, its last move and how much of its force it follows now: less
  // each time it turns back on its last move (a swing), more again while it
  // keeps its way.
  private readonly lastX: Float64Array;
  private readonly lastY: Float64Array;
  private readonly gain: Float64Array;
  private readonly tree = new Quadtree();
  private temperature: number;
  private readonly cooling: number;
  private done = 0;
  private largestMove = Infinity;

  // `links` holds the two ends of each link, by node index, one after the
  // other; `start` gives a node its place, else it starts on the spiral.
  constructor(
    readonly count: number,
    private readonly links: Int32Array,
    private readonly forces: Forces,
    start: (index: number) => Place | undefined = () => undefined,
    seed = 1,
    private readonly theta = THETA,
    schedule?: Schedule,
  ) {
    this.x = new Float64Array(count);
    this.y = new Float64Array(count);
    this.dx = new Float64Array(count);
    this.dy = new Float64Array(count);
    this.lastX = new Float64Array(count);
    this.lastY = new Float64Array(count);
    this.gain = new Float64Array(count).fill(1);
    this.ease = new Float64Array(count).fill(1);
    for (let e = 0; e + 1 < links.length; e += 2) {
      this.ease[links[e]]++;
      this.ease[links[e + 1]]++;
    }
    for (let i = 0; i < count; i++) this.ease[i] = 1 / this.ease[i];
    const random = seeded(seed);
    const spacing = forces.linkDistance * 0.6;
    const turn = random() * 2 * Math.PI;
    let placed = 0;
    for (let i = 0; i < count; i++) {
      const at = start(i);
      if (at !== undefined && Number.isFinite(at.x) && Number.isFinite(at.y)) {
        this.x[i] = at.x;
        this.y[i] = at.y;
        placed++;
        continue;
      }
      // A sunflower spiral: evenly spread, no two nodes on one spot.
      const r = spacing * Math.sqrt(i + 0.5);
      const angle = turn + i * 2.399963229728653;
      this.x[i] = r * Math.cos(angle) + (random() - 0.5) * spacing * 0.5;
      this.y[i] = r * Math.sin(angle) + (random() - 0.5) * spacing * 0.5;
    }
    // A layout that mostly starts from known places moves them less.
    const fresh = count === 0 ? 1 : 1 - placed / count;
    this.temperature = forces.linkDistance * (schedule?.heat ?? 0.3 + 2 * fresh);
    this.cooling = schedule?.cooling ?? COOLING;
  }

  get steps(): number {
    return this.done;
  }

  get settled(): boolean {
    const k = this.forces.linkDistance;
    return this.done >= MAX_STEPS || this.temperature < k * COLD || this.largestMove < k * STILL;
  }

  // One step; false once settled.
  step(): boolean {
    if (this.settled) return false;
    const { x, y, dx, dy, ease, lastX, lastY, gain, count } = this;
    const k = this.forces.linkDistance;
    dx.fill(0);
    dy.fill(0);
    this.tree.build(x, y, count);
    this.tree.push({ strength: (this.forces.repulsion / 40) * k * k, range: PUSH_RANGE * k, theta: this.theta }, dx, dy);
    const links = this.links;
    for (let e = 0; e + 1 < links.length; e += 2) {
      const a = links[e];
      const b = links[e + 1];
      const ex = x[a] - x[b];
      const ey = y[a] - y[b];
      const f = Math.sqrt(ex * ex + ey * ey) / k; // d² / k, along the unit vector
      dx[a] -= ex * f;
      dy[a] -= ey * f;
      dx[b] += ex * f;
      dy[b] += ey * f;
    }
    const pull = this.forces.gravity * 0.05;
    const limit = this.temperature;
    let largest = 0;
    for (let i = 0; i < count; i++) {
      dx[i] -= x[i] * pull;
      dy[i] -= y[i] * pull;
      const force = Math.sqrt(dx[i] * dx[i] + dy[i] * dy[i]);
      if (force === 0) continue;
      gain[i] = dx[i] * lastX[i] + dy[i] * lastY[i] < 0 ? Math.max(MIN_GAIN, gain[i] * 0.5) : Math.min(1, gain[i] * 1.2);
      const moved = Math.min(force * ease[i] * gain[i], limit);
      lastX[i] = (dx[i] * moved) / force;
      lastY[i] = (dy[i] * moved) / force;
      x[i] += lastX[i];
      y[i] += lastY[i];
      largest = Math.max(largest, moved);
    }
    this.largestMove = largest;
    this.temperature *= this.cooling;
    this.done++;
    return !this.settled;
  }
}

// Numbers in [0, 1) that follow from the seed alone (mulberry32).
export function seeded(seed: number): () => number {
  let state = seed >>> 0;
  return () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}
