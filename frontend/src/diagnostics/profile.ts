// With the trace switch on, functions wrapped by `profiled` are timed while
// the first 1800 ms of frames are measured; then one "profile" line per
// function that ran reports its calls and time, and measuring stops.
import { trace, tracing } from "./trace";

export const PROFILE_WINDOW_MS = 1800;

interface Measure {
  calls: number;
  totalMs: number;
  longestMs: number;
}

export interface FrameClock {
  now(): number;
  requestFrame(run: (time: number) => void): void;
}

const measures = new Map<string, Measure>();
let measuring = false;
let clock: FrameClock | null = null;

export function profiled<A extends unknown[], R>(name: string, fn: (...args: A) => R): (...args: A) => R {
  return (...args: A): R => {
    if (!measuring || clock === null) return fn(...args);
    const started = clock.now();
    try {
      return fn(...args);
    } finally {
      const elapsed = clock.now() - started;
      const measure = measures.get(name) ?? { calls: 0, totalMs: 0, longestMs: 0 };
      measure.calls += 1;
      measure.totalMs += elapsed;
      measure.longestMs = Math.max(measure.longestMs, elapsed);
      measures.set(name, measure);
    }
  };
}

function report(frames: number): void {
  measuring = false;
  for (const [name, measure] of measures)
    trace("profile", { fn: name, calls: measure.calls, totalMs: measure.totalMs, longestMs: measure.longestMs, frames });
  measures.clear();
}

// Starts measuring; does nothing without the trace switch.
export function startProfiling(frameClock: FrameClock): void {
  if (!tracing()) return;
  clock = frameClock;
  measuring = true;
  measures.clear();
  let frames = 0;
  let first: number | null = null;
  const onFrame = (time: number) => {
    frames += 1;
    if (first === null) first = time;
    if (time - first >= PROFILE_WINDOW_MS) report(frames);
    else frameClock.requestFrame(onFrame);
  };
  frameClock.requestFrame(onFrame);
}
