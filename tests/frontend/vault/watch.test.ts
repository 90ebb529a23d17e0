import { watchVault } from "@src/vault/watch";
import { MockBridge, settle } from "@support/mockBridge";

const VAULT = "vault-a";

describe("the vault watch", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("subscribes first, then starts the native watch", async () => {
    const bridge = new MockBridge();
    await watchVault(VAULT, () => {});
    expect(bridge.commands()).toEqual(["plugin:event|listen", "watch_vault"]);
    expect(bridge.calls[0].args).toMatchObject({ event: "vault:changed", target: { kind: "Any" } });
    expect(bridge.callsOf("watch_vault")).toEqual([{ vault: VAULT }]);
  });

  it("three events 100 ms apart: one rescan 300 ms after the last", async () => {
    const bridge = new MockBridge();
    const rescan = vi.fn();
    await watchVault(VAULT, rescan);
    for (let i = 0; i < 3; i++) {
      bridge.emit("vault:changed", { vault: VAULT, paths: [`n${i}.md`] });
      await vi.advanceTimersByTimeAsync(100);
    }
    expect(rescan).not.toHaveBeenCalled(); // 100 ms after the last
    await vi.advanceTimersByTimeAsync(199);
    expect(rescan).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(rescan).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(1000);
    expect(rescan).toHaveBeenCalledTimes(1);
  });

  it("the rescan is told every path the burst named, once each, and the next burst only its own", async () => {
    const bridge = new MockBridge();
    const rescan = vi.fn();
    await watchVault(VAULT, rescan);
    bridge.emit("vault:changed", { vault: VAULT, paths: ["b.md", "a.md"] });
    bridge.emit("vault:changed", { vault: "vault-b", paths: ["elsewhere.md"] });
    bridge.emit("vault:changed", { vault: VAULT, paths: ["a.md", "sub"] });
    await vi.advanceTimersByTimeAsync(300);
    bridge.emit("vault:changed", { vault: VAULT, paths: ["c.md"] });
    await vi.advanceTimersByTimeAsync(300);
    expect(rescan.mock.calls.map(([paths]) => [...paths].sort())).toEqual([["a.md", "b.md", "sub"], ["c.md"]]);
  });

  it("an event of another vault causes nothing", async () => {
    const bridge = new MockBridge();
    const rescan = vi.fn();
    await watchVault(VAULT, rescan);
    bridge.emit("vault:changed", { vault: "vault-b", paths: ["x.md"] });
    await vi.advanceTimersByTimeAsync(1000);
    expect(rescan).not.toHaveBeenCalled();
  });

  it("when the watch cannot start, the subscription is removed and nothing is reported", async () => {
    const bridge = new MockBridge().failing("watch_vault", { kind: "vaultUnavailable", detail: "gone" });
    const rescan = vi.fn();
    const watch = await watchVault(VAULT, rescan);
    expect(watch.active).toBe(false);
    expect(bridge.commands()).toEqual(["plugin:event|listen", "watch_vault", "plugin:event|unlisten"]);
    bridge.emit("vault:changed", { vault: VAULT, paths: [] });
    await vi.advanceTimersByTimeAsync(1000);
    expect(rescan).not.toHaveBeenCalled();
  });

  it("leaving unsubscribes and stops the native watch, a failure of which is ignored", async () => {
    const bridge = new MockBridge().failing("unwatch_vault", { kind: "io", detail: "x" });
    const rescan = vi.fn();
    const watch = await watchVault(VAULT, rescan);
    bridge.emit("vault:changed", { vault: VAULT, paths: [] });
    await watch.stop();
    await settle();
    expect(bridge.commands().slice(-2)).toEqual(["plugin:event|unlisten", "unwatch_vault"]);
    await vi.advanceTimersByTimeAsync(1000);
    expect(rescan).not.toHaveBeenCalled(); // the pending rescan went with it
  });
});
