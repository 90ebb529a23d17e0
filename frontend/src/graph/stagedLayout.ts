// The force layout of a large map in stages: the map made coarser step by
// step (pairs of linked notes joined), the coarsest laid out first with the
// whole cooling, then each finer graph starting where its coarser one
// settled (a pair split on either side of its place) and given a short,
// cooler run to sort out what the coarser one could not see. Most of the
// moving is done on small graphs, so the full graph needs a few dozen steps
// instead of hundreds. A coarse node stands for several notes, so its
// graph is laid out with a link distance that gives it their room. Small
// maps, and maps whose nodes mostly have places already, are laid out in one
// stage.
import { type CoarseGraph, coarserGraphs } from "./coarsen";
import { type Forces, ForceLayout, type Place, type Schedule, seeded } from "./forces";

// What the layout's run steps and reports, staged or not.
export interface Layout {
  readonly count: number;
  readonly x: Float64Array;
  readonly y: Float64Array;
  readonly steps: number;
  readonly settled: boolean;
  step(): boolean;
}

// Maps of fewer nodes than this are laid out in one stage.
export const STAGED_FROM = 1000;
// A finer stage starts this warm (in link distances) and cools this fast.
export const REFINE: Schedule = { heat: 0.4, cooling: 0.93 };
// How far from its coarse node's place the two nodes of a pair start, in
// link distances of the finer graph.
const SPLIT_APART = 0.3;

export function layoutOf(count: number, links: Int32Array, forces: Forces, start: (index: number) => Place | undefined, seed: number): Layout {
  const single = () => new ForceLayout(count, links, forces, start, seed);
  if (count < STAGED_FROM) return single();
  for (let i = 0; i < count; i++) if (start(i) !== undefined) return single();
  const coarser = coarserGraphs(count, links);
  return coarser.length === 0 ? single() : new StagedLayout(count, links, forces, coarser, seed);
}

class StagedLayout implements Layout {
  // The stage being laid out: an index into `coarser`, -1 for the full graph.
  private stage: number;
  private layout: ForceLayout;
  private done = 0;
  // The full graph's places while a coarser stage runs, each node at its
  // coarse node's place.
  private readonly shownX: Float64Array;
  private readonly shownY: Float64Array;
  private readonly random: () => number;

  constructor(
    readonly count: number,
    private readonly links: Int32Array,
    private readonly forces: Forces,
    private readonly coarser: readonly CoarseGraph[],
    private readonly seed: number,
  ) {
    this.random = seeded(seed);
    this.shownX = new Float64Array(count);
    this.shownY = new Float64Array(count);
    this.stage = coarser.length - 1;
    const coarsest = coarser[this.stage];
    this.layout = new ForceLayout(coarsest.count, coarsest.links, this.forcesOf(coarsest.count), undefined, seed);
  }

  get steps(): number {
    return this.done;
  }

  get settled(): boolean {
    return this.stage === -1 && this.layout.settled;
  }

  get x(): Float64Array {
    if (this.stage === -1) return this.layout.x;
    this.project();
    return this.shownX;
  }

  get y(): Float64Array {
    if (this.stage === -1) return this.layout.y;
    this.project();
    return this.shownY;
  }

  step(): boolean {
    if (this.settled) return false;
    const going = this.layout.step();
    this.done++;
    if (!going && this.stage >= 0) this.refine();
    return !this.settled;
  }

  // A coarse node holds about count / nodes notes: its link distance grows
  // with the square root, so the coarse graph spreads over the room the
  // full one will take.
  private forcesOf(nodes: number): Forces {
    return { ...this.forces, linkDistance: this.forces.linkDistance * Math.sqrt(this.count / nodes) };
  }

  // The next finer stage, from the places the coarser one settled at.
  private refine(): void {
    const coarse = this.coarser[this.stage];
    const { x, y } = this.layout;
    this.stage--;
    const finer = this.stage === -1 ? { count: this.count, links: this.links } : this.coarser[this.stage];
    const forces = this.stage === -1 ? this.forces : this.forcesOf(finer.count);
    const apart = SPLIT_APART * forces.linkDistance;
    // The first node of a pair goes one way from its coarse node's place,
    // the second the other way.
    const angle = new Float64Array(coarse.count).fill(Number.NaN);
    const places: Place[] = new Array(finer.count);
    for (let i = 0; i < finer.count; i++) {
      const p = coarse.parent[i];
      let turn = angle[p];
      if (Number.isNaN(turn)) angle[p] = turn = this.random() * 2 * Math.PI;
      else turn += Math.PI;
      places[i] = { x: x[p] + apart * Math.cos(turn), y: y[p] + apart * Math.sin(turn) };
    }
    this.layout = new ForceLayout(finer.count, finer.links, forces, (i) => places[i], this.seed, undefined, REFINE);
  }

  private project(): void {
    const { x, y } = this.layout;
    for (let i = 0; i < this.count; i++) {
      let node = i;
      for (let s = 0; s <= this.stage; s++) node = this.coarser[s].parent[node];
      this.shownX[i] = x[node];
      this.shownY[i] = y[node];
    }
  }
}
