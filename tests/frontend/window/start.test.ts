import { MockBridge, settle } from "@support/mockBridge";
import { trace } from "@src/diagnostics";
import { setTracer } from "@src/diagnostics/trace";
import { startWindow } from "@src/window/start";

// The start runs before React's first render; what that render traces (the
// splash) must reach the log, and the flush subscription must come first.
const shellBridge = (label = "main") =>
  new MockBridge(label)
    .on("opened_pending", () => [])
    .on("host_info", () => ({ os: "linux", arch: "x86_64", osVersion: "Debian GNU/Linux 12" }));

describe("a window's start", () => {
  beforeEach(() => {
    setTracer(null);
    localStorage.clear();
  });
  afterEach(() => vi.useRealTimers());

  it.each([
    ["with the trace switch", true],
    ["without it", false],
  ])("%s, the first render's trace lines are kept exactly when tracing", async (_, switched) => {
    vi.useFakeTimers();
    if (switched) localStorage.setItem("twTrace", "1");
    const bridge = shellBridge();
    const starting = startWindow();
    trace("splash.shown"); // what the first render does, before the start's first await
    await vi.advanceTimersByTimeAsync(250);
    await starting;
    await settle();
    const lines = bridge.callsOf("debug_log").flatMap((args) => args.lines as string[]);
    expect(lines.some((line) => / splash\.shown$/.test(line))).toBe(switched);
    expect(lines.some((line) => / window\.start /.test(line))).toBe(switched);
    expect(document.documentElement.dataset.host).toBe("desktop");
  });

  it("subscribes to the flush on its own window before it looks for a vault", async () => {
    localStorage.setItem("tarnwick.lastVaultId", "v1");
    const bridge = shellBridge("vault-2");
    await startWindow();
    const commands = bridge.commands();
    const flush = bridge.listeners.find((listener) => listener.event === "exit-guard:flush");
    expect(flush?.target).toEqual({ kind: "WebviewWindow", label: "vault-2" });
    expect(commands.indexOf("plugin:event|listen")).toBeLessThan(commands.indexOf("vault_resolve"));
    expect(bridge.callsOf("vault_resolve")).toEqual([{ id: "v1" }]);
  });
});
