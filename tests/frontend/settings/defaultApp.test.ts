import { MockBridge, settle } from "@support/mockBridge";
import { makeDefault } from "@src/settings/defaultApp";

const OTHER = { bundleId: "org.gnome.TextEditor.desktop", appName: "Text Editor", isThisApp: false };
const THIS = { bundleId: "com.tarnwick.app.desktop", appName: "Tarnwick", isThisApp: true };

let bridge: MockBridge;
beforeEach(() => {
  bridge = new MockBridge();
  vi.useFakeTimers();
});
afterEach(() => vi.useRealTimers());

// Runs the claim while the fake clock moves; the times of the queries.
async function claim(answers: (typeof OTHER)[]) {
  const times: number[] = [];
  const start = Date.now();
  bridge.on("markdown_default_app", () => {
    times.push(Date.now() - start);
    return answers[Math.min(times.length, answers.length) - 1];
  });
  const result = makeDefault();
  for (let i = 0; i < 10; i++) await vi.advanceTimersByTimeAsync(800);
  await settle();
  return { result: await result, times };
}

describe("Make Tarnwick the Default", () => {
  it.each([
    ["at once", [THIS], [0], THIS],
    ["on the third query", [OTHER, OTHER, THIS], [0, 800, 1600], THIS],
    ["never: one query and 5 more, 800 ms apart", [OTHER], [0, 800, 1600, 2400, 3200, 4000], OTHER],
  ])("answered %s", async (_, answers, times, handler) => {
    const outcome = await claim(answers);
    expect(bridge.commands()[0]).toBe("claim_markdown_default");
    expect(outcome.times).toEqual(times);
    expect(outcome.result).toEqual({ ok: true, handler });
  });

  it("a refused claim shows its detail and asks nothing more", async () => {
    bridge.failing("claim_markdown_default", { kind: "io", detail: "Tarnwick could not find its own desktop entry" });
    const outcome = await claim([THIS]);
    expect(outcome.result).toEqual({ ok: false, error: "Tarnwick could not find its own desktop entry" });
    expect(outcome.times).toEqual([]);
  });
});
