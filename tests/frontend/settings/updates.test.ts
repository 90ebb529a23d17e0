import { MockBridge, settle } from "@support/mockBridge";
import { startTexts } from "@src/i18n";
import { reloadSettings } from "@src/settings/live";

type Updates = typeof import("@src/settings/updates");

const OFFER = { version: "1.1.0", currentVersion: "1.0.4", date: null, body: "Fixes", rid: 7 };
const HOUR = 60 * 60 * 1000;

let bridge: MockBridge;
let updates: Updates;

// A fresh module each time: the automatic checks start once per page.
async function load(label = "main"): Promise<void> {
  vi.resetModules();
  bridge = new MockBridge(label);
  updates = await import("@src/settings/updates");
  (await import("@src/settings/live")).reloadSettings();
  (await import("@src/i18n")).startTexts("en-US");
}

beforeEach(async () => {
  localStorage.clear();
  reloadSettings();
  startTexts("en-US");
  await load();
});
afterEach(() => vi.useRealTimers());

describe("automatic checks", () => {
  beforeEach(() => vi.useFakeTimers());

  async function checksAfter(ms: number): Promise<number> {
    await vi.advanceTimersByTimeAsync(ms);
    await settle();
    return bridge.callsOf("plugin:updater|check").length;
  }

  it("in main: 10 s after the workspace appears, then every 24 h, silently", async () => {
    updates.startAutomaticUpdateChecks("main");
    updates.startAutomaticUpdateChecks("main");
    expect(await checksAfter(9_999)).toBe(0);
    expect(await checksAfter(1)).toBe(1);
    expect(updates.updateView.get()).toEqual({ kind: "idle" });
    expect(await checksAfter(24 * HOUR - 1)).toBe(1);
    expect(await checksAfter(1)).toBe(2);
    expect(await checksAfter(48 * HOUR)).toBe(4);
  });

  it("a vault window never checks", async () => {
    await load("vault-1");
    vi.useFakeTimers();
    updates.startAutomaticUpdateChecks("vault-1");
    expect(await checksAfter(72 * HOUR)).toBe(0);
  });

  it("not while the setting is off", async () => {
    localStorage.setItem("tarnwick.settings", JSON.stringify({ checkForUpdates: false }));
    await load();
    vi.useFakeTimers();
    updates.startAutomaticUpdateChecks("main");
    expect(await checksAfter(48 * HOUR)).toBe(0);
  });

  it("offers a new version, but not the skipped one; asked by hand, the skipped one too", async () => {
    bridge.on("plugin:updater|check", () => OFFER);
    updates.startAutomaticUpdateChecks("main");
    await checksAfter(10_000);
    expect(updates.updateView.get()).toEqual({ kind: "offer", offer: OFFER });
    updates.skipUpdate(OFFER);
    expect(localStorage.getItem("tarnwick.skippedUpdate")).toBe("1.1.0");
    expect(updates.updateView.get().kind).toBe("idle");
    expect(await checksAfter(24 * HOUR)).toBe(2);
    expect(updates.updateView.get().kind).toBe("idle");
    await updates.checkForUpdates(false);
    expect(updates.updateView.get()).toEqual({ kind: "offer", offer: OFFER });
  });

  it("a failed automatic check says nothing", async () => {
    bridge.failing("plugin:updater|check", "offline");
    updates.startAutomaticUpdateChecks("main");
    expect(await checksAfter(10_000)).toBe(1);
    expect(updates.updateView.get().kind).toBe("idle");
  });
});

describe("checking by hand", () => {
  it.each([
    ["the newest version", () => null, "You have the newest version of Tarnwick."],
    ["a failed check", () => Promise.reject("the server answered with the status 404"), "The update check failed: the server answered with the status 404"],
  ])("%s is reported", async (_, answer, text) => {
    bridge.on("plugin:updater|check", answer);
    const checking = updates.checkForUpdates(false);
    expect(updates.updateView.get().kind).toBe("checking");
    await checking;
    expect(updates.updateView.get()).toEqual({ kind: "message", text });
  });
});

describe("installing", () => {
  function installAnswering(answer: (args: Record<string, unknown>) => unknown) {
    bridge.on("plugin:updater|download_and_install", answer);
  }

  it("shows the download's percentage from the updater's channel, then relaunches", async () => {
    const seen: unknown[] = [];
    installAnswering(async (args) => {
      const channel = Number(args.onEvent);
      const record = () => seen.push(updates.updateView.get());
      bridge.send(channel, { event: "Started", data: { contentLength: 300 } });
      record();
      bridge.send(channel, { event: "Progress", data: { chunkLength: 100 } });
      record();
      bridge.send(channel, { event: "Progress", data: { chunkLength: 199 } });
      record();
      bridge.send(channel, { event: "Progress", data: { chunkLength: 50 } });
      record();
      bridge.send(channel, { event: "Finished" });
      return null;
    });
    await updates.installUpdate(OFFER);
    expect(seen).toEqual([0, 33, 99, 100].map((percent) => ({ kind: "downloading", percent })));
    expect(bridge.callsOf("plugin:updater|download_and_install")[0]).toMatchObject({ rid: 7 });
    expect(bridge.commands()).toContain("plugin:process|restart");
  });

  it("without a known size shows no percentage", async () => {
    installAnswering(async (args) => {
      bridge.send(Number(args.onEvent), { event: "Started", data: { contentLength: null } });
      bridge.send(Number(args.onEvent), { event: "Progress", data: { chunkLength: 10 } });
      expect(updates.updateView.get()).toEqual({ kind: "downloading", percent: null });
      return null;
    });
    await updates.installUpdate(OFFER);
  });

  it("a failure is reported and nothing relaunches", async () => {
    installAnswering(() => Promise.reject("the signature does not match"));
    await updates.installUpdate(OFFER);
    expect(updates.updateView.get()).toEqual({ kind: "message", text: "The update could not be installed: the signature does not match" });
    expect(bridge.commands()).not.toContain("plugin:process|restart");
  });

  it("saves what is pending first; declined, it opens at the next start", async () => {
    installAnswering(() => null);
    const { setFlushHandler } = await import("@src/window/flush");
    const reasons: string[] = [];
    setFlushHandler(async (reason) => {
      reasons.push(reason);
      return [{ title: "Draft", text: "disk full" }];
    });
    bridge.on("plugin:dialog|message", () => "Cancel");
    await updates.installUpdate(OFFER);
    expect(reasons).toEqual(["update"]);
    expect(bridge.callsOf("plugin:dialog|message")[0]).toMatchObject({ buttons: { ok: "Relaunch Anyway", cancel: "Cancel" } });
    expect(updates.updateView.get()).toEqual({ kind: "message", text: "The update opens at the next start." });
    expect(bridge.commands()).not.toContain("plugin:process|restart");
  });
});
