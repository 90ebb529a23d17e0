import { MockBridge } from "@support/mockBridge";
import { type Language, startTexts } from "@src/i18n";
import { offeredLanguages, setLanguage } from "@src/settings/languageChange";
import { setFlushHandler } from "@src/window/flush";

let bridge: MockBridge;
let removeHandler: () => void = () => {};
beforeEach(() => {
  localStorage.clear();
  bridge = new MockBridge();
  startTexts("en-US");
});
afterEach(() => removeHandler());

describe("changing the language", () => {
  it("offers the complete languages only", () => {
    expect(offeredLanguages()).toEqual(["en-US", "en-GB", "en-AU", "zh-Hans", "ja", "es-419", "de", "my"]);
  });

  it("without a vault stores the code and reloads", async () => {
    const reload = vi.fn();
    expect(await setLanguage("en-GB", reload)).toBe(true);
    expect(localStorage.getItem("tarnwick.language")).toBe("en-GB");
    expect(reload).toHaveBeenCalledOnce();
  });

  it.each([
    ["Change Language Anyway", true],
    ["Cancel", false],
  ])("after a note that could not be saved, answered %s", async (answer, changed) => {
    const reasons: string[] = [];
    removeHandler = setFlushHandler(async (reason) => {
      reasons.push(reason);
      return [{ title: "Draft", text: "disk full" }];
    });
    bridge.on("plugin:dialog|message", () => answer);
    const reload = vi.fn();
    expect(await setLanguage("en-AU", reload)).toBe(changed);
    expect(reasons).toEqual(["language"]);
    expect(bridge.callsOf("plugin:dialog|message")[0]).toMatchObject({ buttons: { ok: "Change Language Anyway", cancel: "Cancel" } });
    expect(localStorage.getItem("tarnwick.language")).toBe(changed ? "en-AU" : null);
    expect(reload).toHaveBeenCalledTimes(changed ? 1 : 0);
  });

  it("refuses a code that is not a complete language", async () => {
    const reload = vi.fn();
    expect(await setLanguage("fr" as Language, reload)).toBe(false);
    expect(localStorage.getItem("tarnwick.language")).toBeNull();
    expect(reload).not.toHaveBeenCalled();
  });
});
