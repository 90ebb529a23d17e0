// The page's side of the force layout: a run started in the layout's worker
// (made once, on the first layout), the places it reports handed to the
// map, each report acknowledged once drawn. Where no worker can be made, or
// the worker fails to load, the same run goes on in the page, in slices
// between the page's other work.
import type { Forces } from "./forces";
import { type LayoutReport, type LayoutRequest, PAGE_SLICE_MS, type RunHost, layoutRun } from "./layoutRun";

export interface LayoutInput {
  readonly count: number;
  readonly links: Int32Array;
  readonly forces: Forces;
  readonly places: Float64Array; // x and y per node, NaN without a place
  readonly seed: number;
}

export interface LayoutEvents {
  // The places so far; the handle's `drawn` asks for the next ones.
  progress(x: Float64Array, y: Float64Array, steps: number): void;
  // Settled after `steps` steps and `ms` milliseconds, in the worker or the page.
  settled(x: Float64Array, y: Float64Array, steps: number, ms: number, where: Where): void;
  failed(reason: string): void;
}

export interface LayoutHandle {
  // Tells the run the last progress is drawn.
  drawn(): void;
  stop(): void;
}

type Send = (request: LayoutRequest, transfer: Transferable[]) => void;
export type Where = "worker" | "page";
type Listener = (report: LayoutReport) => void;

export interface Channel {
  send: Send;
  // Where the runs go on.
  where(): Where;
  listen(listener: Listener): () => void;
}

// A channel to a run in the page itself.
export function pageChannel(): Channel {
  const listeners = new Set<Listener>();
  const host: RunHost = {
    sliceMs: PAGE_SLICE_MS,
    // Heard after the sender's turn, as a worker's message would be.
    post: (report) => queueMicrotask(() => listeners.forEach((listener) => listener(report))),
    now: () => performance.now(),
    later: (next) => void setTimeout(next, 0),
  };
  const run = layoutRun(host);
  return {
    send: (request) => run.receive(request),
    where: () => "page",
    listen: (listener) => {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
}

// A channel to the layout's worker that, should the worker fail to load or
// break, moves to the page: the run it was on begins again there.
export function workerChannel(worker: Pick<Worker, "postMessage" | "terminate" | "addEventListener">): Channel {
  const listeners = new Set<Listener>();
  let active: LayoutRequest | null = null; // the start of the run going on
  let page: Channel | null = null;
  const tell = (report: LayoutReport) => {
    if (report.kind !== "progress" && active?.run === report.run) active = null;
    listeners.forEach((listener) => listener(report));
  };
  worker.addEventListener("message", (event: MessageEvent) => tell(event.data as LayoutReport));
  worker.addEventListener("error", () => {
    if (page !== null) return;
    worker.terminate();
    page = pageChannel();
    page.listen(tell);
    if (active !== null) page.send(active, []);
  });
  return {
    send: (request, transfer) => {
      if (request.kind === "start") active = request;
      else if (request.kind === "stop" && active?.run === request.run) active = null;
      if (page !== null) page.send(request, transfer);
      else worker.postMessage(request, transfer);
    },
    where: () => (page === null ? "worker" : "page"),
    listen: (listener) => {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
}

let shared: Channel | null = null;

// The channel layouts run on: the worker's, else the page's.
function layoutChannel(): Channel {
  if (shared !== null) return shared;
  let made: Worker | null = null;
  try {
    if (typeof Worker !== "undefined") made = new Worker(new URL("./layoutWorker.ts", import.meta.url), { type: "module" });
  } catch {
    made = null;
  }
  shared = made === null ? pageChannel() : workerChannel(made);
  return shared;
}

let runs = 0;

// Starts a layout on `channel` (the worker's unless another is given).
export function startLayout(input: LayoutInput, events: LayoutEvents, channel: Channel = layoutChannel()): LayoutHandle {
  const run = ++runs;
  let gone = false;
  const unlisten = channel.listen((report) => {
    if (gone || report.run !== run) return;
    if (report.kind === "progress") return events.progress(report.x, report.y, report.steps);
    gone = true;
    unlisten();
    if (report.kind === "settled") events.settled(report.x, report.y, report.steps, report.ms, channel.where());
    else events.failed(report.reason);
  });
  channel.send({ kind: "start", run, ...input }, []);
  return {
    drawn: () => {
      if (!gone) channel.send({ kind: "drawn", run }, []);
    },
    stop: () => {
      if (gone) return;
      gone = true;
      unlisten();
      channel.send({ kind: "stop", run }, []);
    },
  };
}
