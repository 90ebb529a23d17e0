// The force layout as a run that answers messages: the page asks it to start
// (the nodes, their links, the forces, the places nodes already have) or to
// stop; the run reports the places it starts from, steps in slices, reports
// the places as they settle — a new report only once the page has drawn the
// last one, so reports never queue up behind a busy page — and reports the
// settled places with how long they took. Each run has a number from the page; a start replaces the run
// before it, and messages of other runs are ignored. What a request holds is
// checked before it is used: a bad one gets a "failed" report, never a run.
// The same run serves the layout's worker and, where no worker can be made,
// the page itself.
import type { Forces } from "./forces";
import { type Layout, layoutOf } from "./stagedLayout";

export type LayoutRequest =
  | {
      readonly kind: "start";
      readonly run: number;
      readonly count: number;
      readonly links: Int32Array; // the two ends of each link, one after the other
      readonly forces: Forces;
      readonly places: Float64Array; // x and y per node; NaN for a node without a place
      readonly seed: number;
    }
  | { readonly kind: "drawn"; readonly run: number }
  | { readonly kind: "stop"; readonly run: number };

export type LayoutReport =
  | { readonly kind: "progress"; readonly run: number; readonly steps: number; readonly x: Float64Array; readonly y: Float64Array }
  | { readonly kind: "settled"; readonly run: number; readonly steps: number; readonly ms: number; readonly x: Float64Array; readonly y: Float64Array }
  | { readonly kind: "failed"; readonly run: number; readonly reason: string };

export interface RunHost {
  // How long a slice of steps runs before messages are read again.
  readonly sliceMs: number;
  post(report: LayoutReport, transfer: Transferable[]): void;
  now(): number;
  // Calls `next` once the host has answered what else waits.
  later(next: () => void): void;
}

// How long a slice of steps runs in a worker; in the page, a slice is
// shorter, so the page answers in between.
export const WORKER_SLICE_MS = 40;
export const PAGE_SLICE_MS = 12;
// The least time between two reports of places.
export const PROGRESS_MS = 150;
// More nodes than a map is asked to lay out.
export const MAX_NODES = 1_000_000;

export interface LayoutRun {
  receive(message: unknown): void;
}

export function layoutRun(host: RunHost): LayoutRun {
  let current: { run: number; layout: Layout; started: number; shownAt: number; drawn: boolean } | null = null;

  const report = (kind: "progress" | "settled", run: NonNullable<typeof current>) => {
    const x = run.layout.x.slice();
    const y = run.layout.y.slice();
    const steps = run.layout.steps;
    if (kind === "progress") host.post({ kind, run: run.run, steps, x, y }, [x.buffer, y.buffer]);
    else host.post({ kind, run: run.run, steps, ms: host.now() - run.started, x, y }, [x.buffer, y.buffer]);
  };

  const slice = (run: NonNullable<typeof current>) => {
    if (current !== run) return;
    const until = host.now() + host.sliceMs;
    let going = true;
    while (going && host.now() < until) going = run.layout.step();
    if (!going) {
      current = null;
      report("settled", run);
      return;
    }
    if (run.drawn && host.now() - run.shownAt >= PROGRESS_MS) {
      run.drawn = false;
      run.shownAt = host.now();
      report("progress", run);
    }
    host.later(() => slice(run));
  };

  return {
    receive(message) {
      const request = checked(message);
      if (typeof request === "string") {
        const run = isRecord(message) && Number.isSafeInteger(message.run) ? (message.run as number) : -1;
        host.post({ kind: "failed", run, reason: request }, []);
        return;
      }
      if (request.kind === "stop") {
        if (current?.run === request.run) current = null;
        return;
      }
      if (request.kind === "drawn") {
        if (current?.run === request.run) current.drawn = true;
        return;
      }
      const { count, links, forces, places, seed } = request;
      const place = (i: number) => (Number.isFinite(places[2 * i]) && Number.isFinite(places[2 * i + 1]) ? { x: places[2 * i], y: places[2 * i + 1] } : undefined);
      const started = host.now();
      const run = { run: request.run, layout: layoutOf(count, links, forces, place, seed), started, shownAt: started, drawn: false };
      current = run;
      // The places it starts from are shown at once.
      report("progress", run);
      host.later(() => slice(run));
    },
  };
}

const isRecord = (value: unknown): value is Record<string, unknown> => typeof value === "object" && value !== null;

const within = (value: unknown, low: number, high: number): value is number => typeof value === "number" && Number.isFinite(value) && value >= low && value <= high;

// The request, or what is wrong with it.
function checked(message: unknown): LayoutRequest | string {
  if (!isRecord(message)) return "not a request";
  const { kind, run } = message;
  if (!Number.isSafeInteger(run)) return "no run number";
  if (kind === "stop" || kind === "drawn") return { kind, run: run as number };
  if (kind !== "start") return `unknown request ${String(kind)}`;
  const { count, links, forces, places, seed } = message;
  if (!Number.isSafeInteger(count) || (count as number) < 0 || (count as number) > MAX_NODES) return "bad node count";
  const n = count as number;
  if (!(links instanceof Int32Array) || links.length % 2 !== 0) return "links are not pairs of node numbers";
  for (let i = 0; i < links.length; i++) if (links[i] < 0 || links[i] >= n) return `link end ${links[i]} is not a node`;
  if (!(places instanceof Float64Array) || places.length !== 2 * n) return "places do not match the nodes";
  if (!isRecord(forces) || !within(forces.repulsion, 0, 1e6) || !within(forces.linkDistance, 1, 1e6) || !within(forces.gravity, 0, 1e3)) return "bad forces";
  if (!Number.isSafeInteger(seed)) return "bad seed";
  return {
    kind,
    run: run as number,
    count: n,
    links,
    forces: { repulsion: forces.repulsion, linkDistance: forces.linkDistance, gravity: forces.gravity },
    places,
    seed: seed as number,
  };
}
