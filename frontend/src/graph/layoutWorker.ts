// The layout's worker: runs the force layout off the page's thread, one run
// at a time, answering the page's messages between slices of steps.
import { WORKER_SLICE_MS, layoutRun } from "./layoutRun";

// A message to itself lets the worker read what the page sent and go on at
// once, where a timer would wait.
const waiting: (() => void)[] = [];
const channel = new MessageChannel();
channel.port1.onmessage = () => waiting.shift()?.();

const run = layoutRun({
  sliceMs: WORKER_SLICE_MS,
  post: (report, transfer) => postMessage(report, { transfer }),
  now: () => performance.now(),
  later: (next) => {
    waiting.push(next);
    channel.port2.postMessage(null);
  },
});

addEventListener("message", (event: MessageEvent) => run.receive(event.data));
