// Work in slices on a fake clock: every item once and in order, in chunks,
// the first slice at once (all of a small job before the call returns), a
// slice ending once its time is up, the next one later; cancelled work
// takes no more chunks and never finishes.
import { type Slicing, inSlices } from "@src/graph/slices";

// A clock that moves `msPerChunk` for each chunk taken, slices run by hand.
function fakeSlicing(chunk: number, sliceMs: number) {
  let clock = 0;
  const queue: (() => void)[] = [];
  const slicing: Slicing = { chunk, sliceMs, now: () => clock, later: (next) => void queue.push(next) };
  return { slicing, tick: (ms: number) => void (clock += ms), queue };
}

describe("work in slices", () => {
  it.each([
    // items, chunk, slice ms, ms per chunk, slices
    [0, 10, 8, 1, 1],
    [25, 10, 8, 1, 1],
    [100, 10, 8, 3, 4],
    [100, 10, 8, 20, 10],
    [7, 3, 1000, 0, 1],
  ])("%i items in chunks of %i, slices of %i ms, %i ms a chunk: %i slices", (count, chunk, sliceMs, perChunk, slices) => {
    const { slicing, tick, queue } = fakeSlicing(chunk, sliceMs);
    const seen: number[] = [];
    let done = 0;
    const work = inSlices(
      count,
      (from, to) => {
        expect(to - from).toBeLessThanOrEqual(chunk);
        for (let i = from; i < to; i++) seen.push(i);
        tick(perChunk);
      },
      () => done++,
      slicing,
    );
    let ran = 1;
    while (queue.length > 0) {
      expect(done).toBe(0);
      queue.shift()?.();
      ran++;
    }
    expect(ran).toBe(slices);
    expect(seen).toEqual(Array.from({ length: count }, (_, i) => i));
    expect(done).toBe(1);
    expect(work.finished).toBe(true);
  });

  it("takes no more chunks once cancelled, and never finishes", () => {
    const { slicing, tick, queue } = fakeSlicing(10, 5);
    const seen: number[] = [];
    let done = 0;
    const work = inSlices(100, (from) => void (seen.push(from), tick(5)), () => done++, slicing);
    expect(seen).toEqual([0]);
    work.cancel();
    while (queue.length > 0) queue.shift()?.();
    expect(seen).toEqual([0]);
    expect(done).toBe(0);
    expect(work.finished).toBe(false);
  });
});
