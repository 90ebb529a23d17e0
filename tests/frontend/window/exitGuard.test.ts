import { answerFlushRequest } from "@src/window/exitGuard";
import { type FlushQuestion, setFlushHandler } from "@src/window/flush";
import { NoteWriteQueue } from "@src/vault/writeQueue";
import { noteFlushHandler } from "@src/vault/flushNotes";
import { MockBridge, settle } from "@support/mockBridge";

let removeHandler: (() => void) | null = null;
afterEach(() => {
  removeHandler?.();
  removeHandler = null;
  vi.useRealTimers();
});

const never = () => new Promise<void>(() => {});
const wait = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

describe("the quit guard's flush", () => {
  it("with no vault shown: acknowledged, then yes at once, without a question", async () => {
    const bridge = new MockBridge();
    const ask = vi.fn();
    expect(await answerFlushRequest({ token: 7, reason: "quit" }, ask)).toBe(true);
    expect(ask).not.toHaveBeenCalled();
    expect(bridge.calls).toEqual([
      { cmd: "exit_guard_ack", args: { token: 7 } },
      { cmd: "exit_guard_done", args: { token: 7, proceed: true } },
    ]);
  });

  it("acknowledges before the handler runs or any question appears", async () => {
    const bridge = new MockBridge();
    const seen: string[] = [];
    removeHandler = setFlushHandler(async () => {
      seen.push(`handler after ${bridge.commands().join(",")}`);
      return [{ title: "Idea", text: "disk full" }];
    });
    const answer = await answerFlushRequest({ token: 3, reason: "close" }, async () => {
      seen.push(`question after ${bridge.commands().join(",")}`);
      return false;
    });
    expect(seen).toEqual(["handler after exit_guard_ack", "question after exit_guard_ack"]);
    expect(answer).toBe(false);
    expect(bridge.callsOf("exit_guard_done")).toEqual([{ token: 3, proceed: false }]);
  });

  it("a handler that throws answers yes", async () => {
    const bridge = new MockBridge();
    removeHandler = setFlushHandler(async () => {
      throw new Error("broken workspace");
    });
    expect(await answerFlushRequest({ token: 1, reason: "quit" }, vi.fn())).toBe(true);
    expect(bridge.callsOf("exit_guard_done")).toEqual([{ token: 1, proceed: true }]);
  });

  it("answers even when acknowledging and answering fail", async () => {
    const bridge = new MockBridge().failing("exit_guard_ack", "no guard").failing("exit_guard_done", "no guard");
    expect(await answerFlushRequest({ token: 2, reason: "quit" })).toBe(true);
    expect(bridge.commands()).toEqual(["exit_guard_ack", "exit_guard_done"]);
  });

  type Row = [string, "quit" | "close" | "language" | "update", { title: string; text: string }[], Partial<FlushQuestion>];
  const rows: Row[] = [
    ["one note on quit", "quit", [{ title: "Idea", text: "disk full" }], {
      title: "“Idea” could not be saved",
      message: "disk full",
      detail: "If you quit now, the changes that were not saved are lost.",
      proceed: "Quit Anyway",
      cancel: "Cancel",
    }],
    ["two notes on close", "close", [{ title: "A", text: "x" }, { title: "B", text: "y" }], {
      title: "2 notes could not be saved",
      message: "A: x B: y",
      detail: "If you close the window now, the changes that were not saved are lost.",
      proceed: "Close Anyway",
    }],
    ["a language change", "language", [{ title: "A", text: "x" }], { proceed: "Change Language Anyway" }],
    ["a relaunch after an update", "update", [{ title: "A", text: "x" }], { proceed: "Relaunch Anyway" }],
  ];

  it.each(rows)("asks with the texts for %s; the answer is the user's", async (_, reason, failures, expected) => {
    new MockBridge();
    removeHandler = setFlushHandler(async () => failures);
    const ask = vi.fn(async () => true);
    expect(await answerFlushRequest({ token: 9, reason }, ask)).toBe(true);
    expect(ask).toHaveBeenCalledWith(expect.objectContaining(expected));
  });

  it("a note still being written after 5000 ms is named with the late-write text", async () => {
    vi.useFakeTimers();
    const bridge = new MockBridge();
    const queue = new NoteWriteQueue(never);
    void queue.enqueue("Projects/Plan.md", "draft").catch(() => {});
    removeHandler = setFlushHandler(
      noteFlushHandler({ queue, editorFlushes: () => [], editedNotes: () => [], wait }),
    );
    const ask = vi.fn(async () => false);
    const answer = answerFlushRequest({ token: 4, reason: "quit" }, ask);
    await vi.advanceTimersByTimeAsync(4999);
    expect(ask).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(await answer).toBe(false);
    expect(ask).toHaveBeenCalledWith(
      expect.objectContaining({
        title: "“Plan” could not be saved",
        message: "It was still being written after 5 seconds.",
      }),
    );
    expect(bridge.callsOf("exit_guard_done")).toEqual([{ token: 4, proceed: false }]);
  });

  it("the flush hands editors' text to the queue and waits for the writes", async () => {
    const written: string[] = [];
    new MockBridge();
    const queue = new NoteWriteQueue(async (path, text) => {
      await settle(2);
      written.push(`${path}=${text}`);
    });
    let editorDone = false;
    removeHandler = setFlushHandler(
      noteFlushHandler({
        queue,
        editorFlushes: () => [settle(3).then(() => void (editorDone = true))],
        editedNotes: () => (editorDone ? [{ path: "a.md", title: "A", text: "edited" }] : []),
        wait,
      }),
    );
    expect(await answerFlushRequest({ token: 5, reason: "close" }, vi.fn())).toBe(true);
    expect(written).toEqual(["a.md=edited"]);
  });
});
