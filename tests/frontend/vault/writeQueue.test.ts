import { NoteWriteQueue, SerialQueue } from "@src/vault/writeQueue";
import { settle } from "@support/mockBridge";

// A write that finishes when the test says so.
function controlledWrites() {
  const started: { path: string; text: string; finish(error?: Error): void }[] = [];
  const write = (path: string, text: string) =>
    new Promise<void>((resolve, reject) => {
      started.push({ path, text, finish: (error) => (error ? reject(error) : resolve()) });
    });
  return { started, write };
}

describe("the per-note write queue", () => {
  it("three writes while one runs: two writes, the last text", async () => {
    const { started, write } = controlledWrites();
    const queue = new NoteWriteQueue(write);
    const first = queue.enqueue("a.md", "one");
    const replaced = [queue.enqueue("a.md", "two"), queue.enqueue("a.md", "three"), queue.enqueue("a.md", "four")];
    expect(started.map((w) => w.text)).toEqual(["one"]);
    started[0].finish();
    await first;
    await settle();
    expect(started.map((w) => w.text)).toEqual(["one", "four"]);
    started[1].finish();
    await Promise.all(replaced); // each caller learns its text is on disk
    expect(queue.isQueued("a.md")).toBe(false);
  });

  it("keeps notes apart: one write in flight per note, notes in parallel", () => {
    const { started, write } = controlledWrites();
    const queue = new NoteWriteQueue(write);
    void queue.enqueue("a.md", "a1");
    void queue.enqueue("b.md", "b1");
    void queue.enqueue("a.md", "a2");
    expect(started.map((w) => `${w.path}:${w.text}`)).toEqual(["a.md:a1", "b.md:b1"]);
  });

  it("a failed write rejects its callers and is reported until a later write succeeds", async () => {
    const { started, write } = controlledWrites();
    const queue = new NoteWriteQueue(write);
    const failing = queue.enqueue("a.md", "one");
    started[0].finish(new Error("disk full"));
    await expect(failing).rejects.toThrow("disk full");
    const now = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));
    expect(await queue.settle(1000, now)).toEqual([{ path: "a.md", reason: "failed", error: new Error("disk full") }]);
    const retry = queue.enqueue("a.md", "two");
    started[1].finish();
    await retry;
    expect(await queue.settle(1000, now)).toEqual([]);
  });

  it("settle names a write still running at the deadline", async () => {
    vi.useFakeTimers();
    const { write } = controlledWrites();
    const queue = new NoteWriteQueue(write);
    void queue.enqueue("slow.md", "text");
    const result = queue.settle(5000, (ms) => new Promise((resolve) => setTimeout(resolve, ms)));
    await vi.advanceTimersByTimeAsync(4999);
    let done = false;
    void result.then(() => (done = true));
    await settle();
    expect(done).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(await result).toEqual([{ path: "slow.md", reason: "stillRunning" }]);
    vi.useRealTimers();
  });
});

describe("the per-vault serial queue", () => {
  it("runs tasks one after another, also after a failure", async () => {
    const queue = new SerialQueue();
    const order: string[] = [];
    const task = (name: string, fail = false) => async () => {
      order.push(`start ${name}`);
      await settle(3);
      order.push(`end ${name}`);
      if (fail) throw new Error(name);
      return name;
    };
    const results = await Promise.allSettled([queue.run(task("a")), queue.run(task("b", true)), queue.run(task("c"))]);
    expect(order).toEqual(["start a", "end a", "start b", "end b", "start c", "end c"]);
    expect(results.map((r) => r.status)).toEqual(["fulfilled", "rejected", "fulfilled"]);
  });
});
