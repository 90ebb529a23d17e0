// The layout's worker protocol: a run reports the places it starts from at
// once, the next only once the page said it drew the last (and not sooner than the
// progress interval), then the settled places, which are those of the same
// layout run in one go; stop ends a run, a new start replaces one, messages
// of other runs change nothing, and a bad request gets "failed" without a
// run. The page's side: a layout through the page's own channel, and one
// whose worker fails to load going on in the page.
import { ForceLayout } from "@src/graph/forces";
import { type LayoutEvents, pageChannel, startLayout, workerChannel } from "@src/graph/layoutClient";
import { type LayoutReport, PROGRESS_MS, type RunHost, WORKER_SLICE_MS, layoutRun } from "@src/graph/layoutRun";

const FORCES = { repulsion: 40, linkDistance: 80, gravity: 0.5 };
// A chain of 60 nodes: it takes some hundred steps to settle.
const COUNT = 60;
const LINKS = Int32Array.from(Array.from({ length: COUNT - 1 }, (_, i) => [i, i + 1]).flat());

// A host whose clock moves a millisecond each time it is read, its slices
// run by hand.
function fakeHost() {
  let clock = 0;
  const queue: (() => void)[] = [];
  const posted: { report: LayoutReport; transfer: Transferable[] }[] = [];
  const host: RunHost = {
    sliceMs: WORKER_SLICE_MS,
    post: (report, transfer) => posted.push({ report, transfer }),
    now: () => clock++,
    later: (next) => void queue.push(next),
  };
  return {
    host,
    posted,
    advance: (ms: number) => void (clock += ms),
    pending: () => queue.length,
    // Runs the next slice; false when none waits.
    slice: () => {
      const next = queue.shift();
      next?.();
      return next !== undefined;
    },
  };
}

const start = (run: number, extra: object = {}) => ({
  kind: "start",
  run,
  count: COUNT,
  links: LINKS,
  forces: FORCES,
  places: new Float64Array(2 * COUNT).fill(Number.NaN),
  seed: 3,
  ...extra,
});

function settledAlone(): ForceLayout {
  const layout = new ForceLayout(COUNT, LINKS, FORCES, () => undefined, 3);
  while (layout.step());
  return layout;
}

describe("a layout run", () => {
  it("reports where it starts, more only once drawn, then the settled places of the same layout", { timeout: 60_000 }, () => {
    const { host, posted, advance, slice } = fakeHost();
    const run = layoutRun(host);
    run.receive(start(1));
    expect(posted.map((p) => p.report.kind)).toEqual(["progress"]);
    const first = posted[0].report as Extract<LayoutReport, { kind: "progress" }>;
    expect(first.run).toBe(1);
    expect(first.steps).toBe(0);
    expect(first.x).toHaveLength(COUNT);
    expect(posted[0].transfer).toEqual([first.x.buffer, first.y.buffer]);
    // Not drawn yet: the run goes on without reporting.
    advance(PROGRESS_MS);
    slice();
    expect(posted).toHaveLength(1);
    run.receive({ kind: "drawn", run: 1 });
    run.receive({ kind: "drawn", run: 2 });
    while (slice()) if (posted.length === 1) advance(PROGRESS_MS);
    const kinds = posted.map((p) => p.report.kind);
    expect(kinds[kinds.length - 1]).toBe("settled");
    // One report per "drawn", the last one settled.
    expect(kinds.filter((k) => k === "progress")).toHaveLength(2);
    const last = posted[posted.length - 1].report as Extract<LayoutReport, { kind: "settled" }>;
    const alone = settledAlone();
    expect([...last.x]).toEqual([...alone.x]);
    expect([...last.y]).toEqual([...alone.y]);
    expect(last.steps).toBe(alone.steps);
    expect(alone.steps).toBeGreaterThan(100);
    expect(last.ms).toBeGreaterThan(0);
  });

  it("stops when told, and a new start replaces the run before it", { timeout: 60_000 }, () => {
    const { host, posted, slice, pending } = fakeHost();
    const run = layoutRun(host);
    run.receive(start(1));
    slice();
    run.receive({ kind: "stop", run: 2 });
    run.receive(start(2));
    while (slice());
    expect(posted.map((p) => `${p.report.kind}:${p.report.run}`)).toEqual(["progress:1", "progress:2", "settled:2"]);
    posted.length = 0;
    run.receive(start(3));
    slice();
    run.receive({ kind: "stop", run: 3 });
    while (slice());
    expect(posted.map((p) => `${p.report.kind}:${p.report.run}`)).toEqual(["progress:3"]);
    expect(pending()).toBe(0);
  });

  it.each([
    ["not an object", 42, -1, "not a request"],
    ["no run number", { kind: "stop" }, -1, "no run number"],
    ["an unknown kind", { kind: "go", run: 4 }, 4, "unknown request go"],
    ["a link to no node", start(5, { links: Int32Array.from([0, COUNT]) }), 5, `link end ${COUNT} is not a node`],
    ["a negative link end", start(5, { links: Int32Array.from([-1, 0]) }), 5, "link end -1 is not a node"],
    ["half a link", start(6, { links: Int32Array.from([0, 1, 2]) }), 6, "links are not pairs of node numbers"],
    ["links as a plain list", start(6, { links: [0, 1] }), 6, "links are not pairs of node numbers"],
    ["places for other nodes", start(7, { places: new Float64Array(3) }), 7, "places do not match the nodes"],
    ["a count past the limit", start(8, { count: 2e9 }), 8, "bad node count"],
    ["a fractional count", start(8, { count: 2.5 }), 8, "bad node count"],
    ["forces not numbers", start(9, { forces: { ...FORCES, gravity: Number.NaN } }), 9, "bad forces"],
    ["a link distance of 0", start(9, { forces: { ...FORCES, linkDistance: 0 } }), 9, "bad forces"],
    ["no seed", start(10, { seed: undefined }), 10, "bad seed"],
  ])("answers %s with failed and starts nothing", (_, message, run, reason) => {
    const { host, posted, pending } = fakeHost();
    layoutRun(host).receive(message);
    expect(posted.map((p) => p.report)).toEqual([{ kind: "failed", run, reason }]);
    expect(pending()).toBe(0);
  });
});

function recorder() {
  const seen: string[] = [];
  let settled: { x: Float64Array; y: Float64Array } | null = null;
  const events: LayoutEvents = {
    progress: () => void seen.push("progress"),
    settled: (x, y, _steps, _ms, where) => {
      seen.push("settled");
      seen.push(`in the ${where}`);
      settled = { x, y };
    },
    failed: (reason) => void seen.push(`failed: ${reason}`),
  };
  return { seen, events, settled: () => settled };
}

// How long a run in the page may take on a busy machine.
const SETTLING = { timeout: 30_000, interval: 20 };

const input = { count: COUNT, links: LINKS, forces: FORCES, places: new Float64Array(2 * COUNT).fill(Number.NaN), seed: 3 };

describe("the page's side of a layout", () => {
  it("lays out on the page's channel, asking for the next places each time it drew", { timeout: 60_000 }, async () => {
    const { seen, events, settled } = recorder();
    const handle = startLayout(input, { ...events, progress: () => (seen.push("progress"), handle.drawn()) }, pageChannel());
    await vi.waitFor(() => expect(seen.slice(-2)).toEqual(["settled", "in the page"]), SETTLING);
    expect(seen[0]).toBe("progress");
    expect([...(settled()?.x ?? [])]).toEqual([...settledAlone().x]);
  });

  it("hears nothing more once stopped", async () => {
    const { seen, events } = recorder();
    const handle = startLayout(input, { ...events, progress: () => (seen.push("progress"), handle.stop()) }, pageChannel());
    await vi.waitFor(() => expect(seen).toEqual(["progress"]), SETTLING);
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(seen).toEqual(["progress"]);
  });

  it("lays out in the worker, its reports heard, drawn asked of it", async () => {
    const sent: { kind: string; run: number }[] = [];
    const worker = Object.assign(new EventTarget(), { postMessage: (message: { kind: string; run: number }) => void sent.push(message), terminate: vi.fn() });
    const { seen, events } = recorder();
    const handle = startLayout(input, { ...events, progress: () => (seen.push("progress"), handle.drawn()) }, workerChannel(worker));
    const run = sent[0].run;
    const report = (data: object) => worker.dispatchEvent(Object.assign(new Event("message"), { data: { run, ...data } }));
    const places = new Float64Array(COUNT);
    report({ kind: "progress", steps: 0, x: places, y: places });
    report({ kind: "progress", run: run + 1, steps: 5, x: places, y: places });
    report({ kind: "settled", steps: 9, ms: 3, x: places, y: places });
    expect(seen).toEqual(["progress", "settled", "in the worker"]);
    expect(sent.map((m) => m.kind)).toEqual(["start", "drawn"]);
  });

  it("goes on in the page when the worker fails to load", { timeout: 60_000 }, async () => {
    const sent: unknown[] = [];
    const worker = Object.assign(new EventTarget(), { postMessage: (message: unknown) => void sent.push(message), terminate: vi.fn() });
    const { seen, events, settled } = recorder();
    const handle = startLayout(input, { ...events, progress: () => (seen.push("progress"), handle.drawn()) }, workerChannel(worker));
    expect(sent).toMatchObject([{ kind: "start", count: COUNT, seed: 3 }]);
    worker.dispatchEvent(new Event("error"));
    expect(worker.terminate).toHaveBeenCalled();
    await vi.waitFor(() => expect(seen.slice(-2)).toEqual(["settled", "in the page"]), SETTLING);
    expect([...(settled()?.y ?? [])]).toEqual([...settledAlone().y]);
    // What the worker reports once it is given up is not heard.
    worker.dispatchEvent(Object.assign(new Event("message"), { data: { kind: "failed", run: 1, reason: "late" } }));
    expect(seen.filter((s) => s.startsWith("failed"))).toEqual([]);
  });
});
