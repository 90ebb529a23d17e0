import { TRACE_BATCH_MS, Tracer, formatTraceLine } from "@src/diagnostics/trace";
import { errorEntry, installErrorReports, rejectionEntry } from "@src/diagnostics/errorReports";

describe("trace lines", () => {
  it.each([
    [12.345, "exit.flush", { reason: "quit", proceed: true, ms: 40 }, "12.3 exit.flush reason=quit proceed=true ms=40"],
    [0, "profile", { fn: "App", totalMs: 1.25, calls: 3 }, "0.0 profile fn=App totalMs=1.3 calls=3"],
    [5.06, "menu.command", {}, "5.1 menu.command"],
    [1, "x", { none: null, missing: undefined }, "1.0 x none=null missing=undefined"],
  ])("at %s: %s", (time, name, data, line) => {
    expect(formatTraceLine(time, name, data)).toBe(line);
  });

  it("batches: at most one send per 250 ms, each with every line collected", () => {
    vi.useFakeTimers();
    const sent: string[][] = [];
    const tracer = new Tracer((lines) => sent.push(lines), {
      now: () => Date.now() % 100000,
      setTimeout: (run, ms) => setTimeout(run, ms),
    });
    for (let i = 0; i < 5; i++) {
      tracer.trace(`a${i}`);
      vi.advanceTimersByTime(60);
    }
    // a0 at 0 started the batch; it went out at 250 with a0..a4 (a4 at 240).
    expect(sent.map((batch) => batch.length)).toEqual([5]);
    tracer.trace("b");
    vi.advanceTimersByTime(TRACE_BATCH_MS - 1);
    expect(sent).toHaveLength(1);
    vi.advanceTimersByTime(1);
    expect(sent.map((batch) => batch.length)).toEqual([5, 1]);
    vi.advanceTimersByTime(5000);
    expect(sent).toHaveLength(2); // nothing without new lines
    vi.useRealTimers();
  });
});

describe("error reports", () => {
  it("an uncaught error: message, place and stack", () => {
    const error = new Error("boom");
    error.stack = "Error: boom\n    at f (main.js:1:2)";
    expect(errorEntry({ message: "Uncaught Error: boom", filename: "tarnwick://localhost/assets/index.js", lineno: 3, colno: 14, error })).toBe(
      "ERROR Uncaught Error: boom at tarnwick://localhost/assets/index.js:3:14\nError: boom\n    at f (main.js:1:2)",
    );
  });

  it.each([
    ["an error", Object.assign(new Error("nope"), { stack: "Error: nope\n    at g" }), "REJECTED Error: nope\nError: nope\n    at g"],
    ["a string", "plain", "REJECTED plain"],
    ["an error record", { kind: "io", detail: "x" }, 'REJECTED {"kind":"io","detail":"x"}'],
    ["undefined", undefined, "REJECTED undefined"],
  ])("a rejection with %s", (_, reason, entry) => {
    expect(rejectionEntry(reason)).toBe(entry);
  });

  it("reports what reaches the window and stops when removed", () => {
    const log = vi.fn();
    const remove = installErrorReports(window, log);
    window.dispatchEvent(new ErrorEvent("error", { message: "m", filename: "f.js", lineno: 1, colno: 2 }));
    remove();
    window.dispatchEvent(new ErrorEvent("error", { message: "later" }));
    expect(log).toHaveBeenCalledTimes(1);
    expect(log.mock.calls[0][0]).toEqual(["ERROR m at f.js:1:2\n"]);
  });
});
