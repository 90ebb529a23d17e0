// Work over many items done a slice at a time, the page free between slices
// to answer input and draw: each slice takes chunks of items until it has
// run `sliceMs`, the next one soon after. A first slice runs at once, so
// work that fits in it (a small map) is done before the call returns.

export interface Slicing {
  readonly chunk: number; // items per call of `each`
  readonly sliceMs: number;
  now(): number;
  later(next: () => void): void;
}

export const PAGE_SLICING: Slicing = {
  chunk: 100,
  sliceMs: 8,
  now: () => performance.now(),
  later: (next) => void setTimeout(next, 0),
};

export interface SlicedWork {
  // Ends the work: no more calls of `each`, nor of `done`.
  cancel(): void;
  readonly finished: boolean;
}

// Calls `each(from, to)` over [0, count) in order, then `done`.
export function inSlices(count: number, each: (from: number, to: number) => void, done: () => void, slicing: Slicing = PAGE_SLICING): SlicedWork {
  let next = 0;
  let state: "going" | "finished" | "cancelled" = "going";
  const slice = () => {
    if (state !== "going") return;
    const until = slicing.now() + slicing.sliceMs;
    while (next < count && state === "going") {
      const to = Math.min(count, next + slicing.chunk);
      each(next, to);
      next = to;
      if (slicing.now() >= until) break;
    }
    if (state !== "going") return;
    if (next < count) return slicing.later(slice);
    state = "finished";
    done();
  };
  slice();
  return {
    cancel: () => {
      if (state === "going") state = "cancelled";
    },
    get finished() {
      return state === "finished";
    },
  };
}
